// The start of a FLAC stream's metadata: the marker "fLaC", then blocks that each open with a
// 4-byte header, the last-block flag in the top bit, the type in the other 7 bits of the first
// byte, and the length of the contents that follow in the next 3, big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_order.h"

inline constexpr uint8_t kFlacStreamMarker[4] = {'f', 'L', 'a', 'C'};
inline constexpr size_t kFlacBlockHeaderSize = 4;

struct FlacBlockHeader {
  bool last = false;
  uint8_t type = 0;
  uint32_t length = 0;  // of the contents, the header not counted: 2^24 - 1 at the most
};

// The header in the 4 bytes at `bytes`. Every value of them is a header; what a type or a
// length means is the reader's to judge.
constexpr FlacBlockHeader ReadFlacBlockHeader(const uint8_t* bytes) {
  return {(bytes[0] & 0x80) != 0, static_cast<uint8_t>(bytes[0] & 0x7F), BigEndian24(bytes + 1)};
}
