// Byte order for the tests: numbers read from and written into stored bytes, big-endian as
// FLAC's block headers and PICTURE fields, little-endian as Vorbis comments and host values.
// Kept apart from the product's own reading, which these tests judge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The `count`-byte number at `at`; the caller has checked that the bytes are there.
inline uint64_t BigEndianAt(const uint8_t* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

inline uint64_t LittleEndianAt(const uint8_t* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

inline void PutBigEndian(std::vector<uint8_t>& out, uint64_t value, size_t count) {
  for (size_t i = count; i > 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * (i - 1))));
}

inline void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// `value` in `count` little-endian bytes, as a host hands an integer over.
inline std::vector<uint8_t> LittleEndianBytes(uint64_t value, size_t count) {
  std::vector<uint8_t> out;
  PutLittleEndian(out, value, count);
  return out;
}
