// Any bytes given as a cover: the sniff must stay inside them and give a consistent answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/image_sniff.h"

namespace {

using Reader = bool (*)(const uint8_t*, uint32_t, ImageInfo&);

// The length is tested first, so memcmp does not read past the end of short data.
bool StartsWith(const uint8_t* data, size_t size, const void* prefix, size_t length) {
  return size >= length && std::memcmp(data, prefix, length) == 0;
}

// Only data that starts like one of the formats may fail.
bool HasSignature(const uint8_t* data, uint32_t size) {
  static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  static const uint8_t kJpeg[2] = {0xFF, 0xD8};
  // An empty or one-byte input matches none of the four prefixes, the shortest being two bytes.
  return StartsWith(data, size, kPng, 8) || StartsWith(data, size, "GIF87a", 6) ||
         StartsWith(data, size, "GIF89a", 6) || StartsWith(data, size, kJpeg, 2) ||
         HasWebpSignature(data, size) || HasAvifSignature(data, size);
}

// A type missing here gives null, which the caller treats as a failure, so a format added to the
// sniff needs a line here as well.
Reader ReaderFor(const std::string& mimeType) {
  if (mimeType == "image/png") return ReadPngInfo;
  if (mimeType == "image/jpeg") return ReadJpegInfo;
  if (mimeType == "image/gif") return ReadGifInfo;
  if (mimeType == "image/webp") return ReadWebpInfo;
  if (mimeType == "image/avif") return ReadAvifInfo;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The sniff takes a 32-bit count; a larger size would be cut by the cast, 4294967296 to 0.
  if (size > UINT32_MAX) return 0;
  const uint32_t count = static_cast<uint32_t>(size);
  ImageInfo info;
  const bool ok = SniffImage(data, count, info);
  if (!ok) {
    if (!HasSignature(data, count)) std::abort();
    return 0;
  }
  if (info.mimeType.empty()) {
    // The OR is zero only when all four fields are: unrecognized data must not leave half-filled
    // results.
    if (info.width | info.height | info.depth | info.colors) std::abort();
    return 0;
  }
  // The sniff is the named reader and nothing more.
  const Reader reader = ReaderFor(info.mimeType);
  if (reader == nullptr) std::abort();
  // A fresh record, so nothing carries over from the sniff. The reader must leave the type empty,
  // as naming it is the sniff's part.
  ImageInfo alone;
  if (!reader(data, count, alone) || !alone.mimeType.empty() || alone.width != info.width ||
      alone.height != info.height || alone.depth != info.depth || alone.colors != info.colors) {
    std::abort();
  }
  if (info.mimeType == "image/webp") {
    // Both limits are inclusive: 16777216 passes, 16777217 does not.
    const bool sizeInRange = info.width <= (1u << 24) && info.height <= (1u << 24);
    if (!sizeInRange || (info.depth != 24 && info.depth != 32) || info.colors != 0) std::abort();
  }
  if (info.mimeType == "image/avif" && (info.colors != 0 || info.depth > 255u * 255u)) {
    std::abort();
  }
  return 0;
}
