// Recognising PNG, JPEG and GIF cover bytes and reading their size and colour information
// from the image header alone.
#pragma once

#include <cstdint>
#include <string>

struct ImageInfo {
  std::string mimeType;  // "image/png", "image/jpeg", "image/gif", or empty
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;   // bits per pixel
  uint32_t colors = 0;  // palette entries of an indexed image, else 0
};

// Success with an empty MIME type for data of no known format; failure only for data that
// starts like PNG, JPEG or GIF but whose header cannot be read. Reads nothing outside
// [data, data + count).
bool SniffImage(const uint8_t* data, uint32_t count, ImageInfo& info);

// The per-format readers, each checking its own signature. They set only the numbers.
bool ReadPngInfo(const uint8_t* data, uint32_t count, ImageInfo& info);
bool ReadJpegInfo(const uint8_t* data, uint32_t count, ImageInfo& info);
bool ReadGifInfo(const uint8_t* data, uint32_t count, ImageInfo& info);
