// WebP: a RIFF container whose first chunk is a lossy (VP8), lossless (VP8L) or extended
// (VP8X) header. Only the first chunk's own fields are read.
#include "core/image_sniff.h"

#include <cstring>

#include "core/byte_order.h"

namespace {

// "RIFF", the RIFF size, "WEBP".
const uint32_t kRiffHeaderLength = 12;
// Chunk type and size.
const uint32_t kChunkHeaderLength = 8;
const uint32_t kFirstChunkDataOffset = kRiffHeaderLength + kChunkHeaderLength;

// Key frame: frame tag (3), start code (3), width and height (2 each, 14 bits + 2 scale bits).
const uint32_t kVp8FieldsLength = 10;
const uint8_t kVp8StartCode[3] = {0x9D, 0x01, 0x2A};
const uint32_t kVp8DimensionMask = 0x3FFF;

// Signature byte, then width - 1, height - 1, the alpha hint and the version in 32 bits.
const uint32_t kVp8lFieldsLength = 5;
const uint8_t kVp8lSignature = 0x2F;

// Flags, 3 reserved bytes, canvas width - 1 and height - 1 in 24 bits each.
const uint32_t kVp8xFieldsLength = 10;
const uint8_t kVp8xAlphaFlag = 0x10;

bool IsFourCc(const uint8_t* p, const char* fourCc) {
  return std::memcmp(p, fourCc, 4) == 0;
}

}  // namespace

bool HasWebpSignature(const uint8_t* data, uint32_t count) {
  return data != nullptr && count >= kRiffHeaderLength && IsFourCc(data, "RIFF") &&
         IsFourCc(data + 8, "WEBP");
}

bool ReadWebpInfo(const uint8_t* data, uint32_t count, ImageInfo& info) {
  if (!HasWebpSignature(data, count) || count < kFirstChunkDataOffset) return false;
  // The RIFF size is not consulted: the first chunk's own size says whether its fields are
  // there, and a cover cut short behind them still names its size.
  const uint8_t* chunk = data + kRiffHeaderLength;
  const uint32_t chunkSize = LittleEndian32(chunk + 4);
  const uint8_t* fields = chunk + kChunkHeaderLength;
  const uint32_t available = count - kFirstChunkDataOffset;
  // The fields must be inside the data and inside the chunk that claims them.
  auto holds = [&](uint32_t length) { return chunkSize >= length && available >= length; };

  uint32_t width = 0;
  uint32_t height = 0;
  bool alpha = false;
  if (IsFourCc(chunk, "VP8 ")) {
    if (!holds(kVp8FieldsLength)) return false;
    // Bit 0 of the frame tag is 0 for a key frame, the only kind that carries dimensions.
    if ((fields[0] & 1u) != 0 || std::memcmp(fields + 3, kVp8StartCode, 3) != 0) return false;
    width = LittleEndian16(fields + 6) & kVp8DimensionMask;
    height = LittleEndian16(fields + 8) & kVp8DimensionMask;
  } else if (IsFourCc(chunk, "VP8L")) {
    if (!holds(kVp8lFieldsLength) || fields[0] != kVp8lSignature) return false;
    const uint32_t bits = LittleEndian32(fields + 1);
    // A version other than 0 names a bit stream whose header this reader does not know.
    if ((bits >> 29) != 0) return false;
    width = (bits & 0x3FFF) + 1;
    height = ((bits >> 14) & 0x3FFF) + 1;
    alpha = ((bits >> 28) & 1u) != 0;
  } else if (IsFourCc(chunk, "VP8X")) {
    if (!holds(kVp8xFieldsLength)) return false;
    width = LittleEndian24(fields + 4) + 1;
    height = LittleEndian24(fields + 7) + 1;
    alpha = (fields[0] & kVp8xAlphaFlag) != 0;
  } else {
    return false;
  }
  info.width = width;
  info.height = height;
  info.depth = alpha ? 32 : 24;
  info.colors = 0;
  return true;
}
