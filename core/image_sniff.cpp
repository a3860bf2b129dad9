#include "core/image_sniff.h"

#include <cstring>
#include <utility>

#include "core/byte_order.h"

namespace {

const uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const char kGif87a[] = "GIF87a";
const char kGif89a[] = "GIF89a";

// Chunk length, type and CRC: the smallest chunk there is.
const uint32_t kPngChunkOverhead = 12;
// IHDR fields are read up to the colour type at offset 17 of the chunk.
const uint32_t kPngIhdrFieldsEnd = 18;
const uint32_t kPngIhdrDataLength = 13;
const uint32_t kPngIhdrChunkLength = kPngChunkOverhead + kPngIhdrDataLength;

const uint8_t kJpegMarkerPrefix = 0xFF;
const uint8_t kJpegStartOfScan = 0xDA;
const uint8_t kJpegEndOfImage = 0xD9;
// Length (2), precision (1), height (2), width (2), component count (1).
const uint32_t kJpegFrameHeaderMinimum = 8;

const uint32_t kGifMinimum = 14;

// What a reader hands back; only committed to the caller's ImageInfo on success.
struct Numbers {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t colors = 0;
};

void Commit(const Numbers& numbers, ImageInfo& info) {
  info.width = numbers.width;
  info.height = numbers.height;
  info.depth = numbers.depth;
  info.colors = numbers.colors;
}

bool StartsWith(const uint8_t* data, uint32_t count, const void* prefix, uint32_t length) {
  return data != nullptr && count >= length && std::memcmp(data, prefix, length) == 0;
}

bool HasPngSignature(const uint8_t* data, uint32_t count) {
  return StartsWith(data, count, kPngSignature, sizeof kPngSignature);
}

bool HasGifSignature(const uint8_t* data, uint32_t count) {
  return StartsWith(data, count, kGif87a, 6) || StartsWith(data, count, kGif89a, 6);
}

bool HasJpegSignature(const uint8_t* data, uint32_t count) {
  return data != nullptr && count >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

bool IsChunkType(const uint8_t* chunk, const char* type) {
  return std::memcmp(chunk + 4, type, 4) == 0;
}

// Bits per pixel of a non-palette colour type; false for a type without a rule.
bool PngDepth(uint8_t colorType, uint8_t bitDepth, uint32_t& depth) {
  switch (colorType) {
    case 0:
      depth = bitDepth;
      return true;
    case 2:
      depth = 3u * bitDepth;
      return true;
    case 4:
      depth = 2u * bitDepth;
      return true;
    case 6:
      depth = 4u * bitDepth;
      return true;
    default:
      return false;
  }
}

bool IsJpegFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

bool ReadPngInfo(const uint8_t* data, uint32_t count, ImageInfo& info) {
  if (!HasPngSignature(data, count)) return false;
  const uint8_t* chunk = data + sizeof kPngSignature;
  uint32_t remaining = count - sizeof kPngSignature;
  bool palette = false;
  Numbers numbers;
  while (remaining > kPngChunkOverhead) {
    const uint32_t length = BigEndian32(chunk);
    if (IsChunkType(chunk, "IHDR") && length == kPngIhdrDataLength) {
      if (remaining < kPngIhdrFieldsEnd) return false;
      numbers.width = BigEndian32(chunk + 8);
      numbers.height = BigEndian32(chunk + 12);
      const uint8_t bitDepth = chunk[16];
      const uint8_t colorType = chunk[17];
      if (colorType == 3) {
        // The colour count comes from PLTE, which must follow inside the data.
        numbers.depth = 24;
        palette = true;
        if (remaining < kPngIhdrChunkLength) return false;
        chunk += kPngIhdrChunkLength;
        remaining -= kPngIhdrChunkLength;
        continue;
      }
      numbers.depth = 0;
      PngDepth(colorType, bitDepth, numbers.depth);
      numbers.colors = 0;
      Commit(numbers, info);
      return true;
    }
    if (palette && IsChunkType(chunk, "PLTE")) {
      numbers.colors = length / 3;
      Commit(numbers, info);
      return true;
    }
    // Widened so that a length near 2^32 cannot wrap into a small step.
    const uint64_t step = uint64_t(length) + kPngChunkOverhead;
    if (step > remaining) return false;
    chunk += step;
    remaining -= uint32_t(step);
  }
  return false;
}

bool ReadJpegInfo(const uint8_t* data, uint32_t count, ImageInfo& info) {
  if (!HasJpegSignature(data, count)) return false;
  const uint8_t* p = data + 2;
  uint32_t remaining = count - 2;
  for (;;) {
    while (remaining > 0 && *p != kJpegMarkerPrefix) {
      ++p;
      --remaining;
    }
    if (remaining == 0) return false;
    while (remaining > 0 && *p == kJpegMarkerPrefix) {
      ++p;
      --remaining;
    }
    if (remaining == 0) return false;
    const uint8_t marker = *p;
    if (marker == kJpegStartOfScan || marker == kJpegEndOfImage) return false;
    ++p;
    --remaining;
    if (remaining < 2) return false;
    const uint32_t segmentLength = BigEndian16(p);
    if (IsJpegFrameHeader(marker)) {
      if (segmentLength < kJpegFrameHeaderMinimum || segmentLength > remaining) return false;
      Numbers numbers;
      numbers.height = BigEndian16(p + 3);
      numbers.width = BigEndian16(p + 5);
      numbers.depth = uint32_t(p[2]) * p[7];
      Commit(numbers, info);
      return true;
    }
    // A length below 2 would not even cover itself and would stall the walk.
    if (segmentLength < 2 || segmentLength > remaining) return false;
    p += segmentLength;
    remaining -= segmentLength;
  }
}

bool ReadGifInfo(const uint8_t* data, uint32_t count, ImageInfo& info) {
  if (count < kGifMinimum || !HasGifSignature(data, count)) return false;
  Numbers numbers;
  numbers.width = LittleEndian16(data + 6);
  numbers.height = LittleEndian16(data + 8);
  numbers.depth = 24;
  // The global colour table flag is not consulted: the size bits are reported as they stand.
  numbers.colors = 1u << ((data[10] & 7u) + 1u);
  Commit(numbers, info);
  return true;
}

// PNG, GIF, JPEG and WebP differ in their first byte (89, "G", FF, "R"), so no data carries
// two of them. AVIF is asked last: its first byte is the high byte of the ftyp box size, which
// reads as one of those four only for a box over 1 GiB, and an "ftyp" at offset 4 of JPEG or
// WebP data is a segment's bytes or a RIFF size, which the earlier signature has claimed.
bool SniffImage(const uint8_t* data, uint32_t count, ImageInfo& info) {
  info = ImageInfo();
  ImageInfo found;
  bool ok = true;
  if (HasPngSignature(data, count)) {
    found.mimeType = "image/png";
    ok = ReadPngInfo(data, count, found);
  } else if (HasGifSignature(data, count)) {
    found.mimeType = "image/gif";
    ok = ReadGifInfo(data, count, found);
  } else if (HasJpegSignature(data, count)) {
    found.mimeType = "image/jpeg";
    ok = ReadJpegInfo(data, count, found);
  } else if (HasWebpSignature(data, count)) {
    found.mimeType = "image/webp";
    ok = ReadWebpInfo(data, count, found);
  } else if (HasAvifSignature(data, count)) {
    found.mimeType = "image/avif";
    ok = ReadAvifInfo(data, count, found);
  }
  if (!ok) return false;
  info = std::move(found);
  return true;
}
