// Recognising PNG, JPEG, GIF, WebP and AVIF cover bytes and reading their size and colour
// information from the image header alone.
#pragma once

#include <cstdint>
#include <string>

// The formats SniffImage recognises: the one list that the host's help and messages name.
struct ImageFormat {
  const char* name;      // as people write it: "WebP"
  const char* mimeType;  // what SniffImage gives for it
};
inline constexpr ImageFormat kImageFormats[] = {
    {"PNG", "image/png"},   {"JPEG", "image/jpeg"}, {"GIF", "image/gif"},
    {"WebP", "image/webp"}, {"AVIF", "image/avif"},
};

struct ImageInfo {
  // the MIME type of one of kImageFormats, or empty
  std::string mimeType;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;   // bits per pixel
  uint32_t colors = 0;  // palette entries of an indexed image, else 0
};

// Success with an empty MIME type for data of no known format; failure only for data that
// starts like one of the five formats but whose header cannot be read. Reads nothing outside
// [data, data + count).
bool SniffImage(const uint8_t* data, uint32_t count, ImageInfo& info);

// The per-format readers, each checking its own signature. They set only the numbers.
bool ReadPngInfo(const uint8_t* data, uint32_t count, ImageInfo& info);
bool ReadJpegInfo(const uint8_t* data, uint32_t count, ImageInfo& info);
bool ReadGifInfo(const uint8_t* data, uint32_t count, ImageInfo& info);
// RIFF "WEBP" with a VP8, VP8L or VP8X first chunk (core/webp_info.cpp).
bool ReadWebpInfo(const uint8_t* data, uint32_t count, ImageInfo& info);
// ISO-BMFF with an "avif" or "avis" brand: the primary item's ispe and pixi properties
// (core/avif_info.cpp).
bool ReadAvifInfo(const uint8_t* data, uint32_t count, ImageInfo& info);

// The signature tests that SniffImage chooses these readers by; each reader repeats its own.
// WebP: "RIFF", any size, "WEBP". AVIF: a first box of type "ftyp" whose major or compatible
// brands, as far as they lie inside both the box and the data, include "avif" or "avis".
bool HasWebpSignature(const uint8_t* data, uint32_t count);
bool HasAvifSignature(const uint8_t* data, uint32_t count);
