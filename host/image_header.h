// The type and pixel size of a cover picture, read from the first bytes of a PNG, JPEG or
// GIF file; WebP and AVIF are known by their signatures, without a pixel size. Only
// headers are read; nothing is decoded.
#pragma once

#include <cstdint>
#include <string>

struct ImageHeader {
  // "image/png", "image/jpeg", "image/gif", "image/webp", "image/avif"; empty when not
  // recognised
  std::string mimeType;
  uint32_t width = 0;
  uint32_t height = 0;
  bool sized = false;  // whether width and height were read; never for WebP and AVIF
};

// False when the bytes are none of the five formats or a PNG, JPEG or GIF header is cut
// short.
bool ReadImageHeader(const std::string& bytes, ImageHeader& out);
