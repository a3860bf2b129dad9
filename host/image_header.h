// The type and pixel size of a cover picture, read from the first bytes of a PNG, JPEG or
// GIF file. Only headers are read; nothing is decoded.
#pragma once

#include <cstdint>
#include <string>

struct ImageHeader {
  std::string mimeType;  // "image/png", "image/jpeg", "image/gif"; empty when not recognised
  uint32_t width = 0;
  uint32_t height = 0;
};

// False when the bytes are none of the three formats or their header is cut short.
bool ReadImageHeader(const std::string& bytes, ImageHeader& out);
