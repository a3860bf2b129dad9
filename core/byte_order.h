// Numbers read from and written to bytes in a fixed order, whatever the machine's own: FLAC,
// PNG, JPEG and ISO-BMFF count big-endian, RIFF, Vorbis comments and the journal
// little-endian. Each reader takes at least its width in bytes.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t BigEndian16(const uint8_t* p) {
  return (uint32_t{p[0]} << 8) | p[1];
}

constexpr uint32_t BigEndian24(const uint8_t* p) {
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

constexpr uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | BigEndian24(p + 1);
}

constexpr uint64_t BigEndian64(const uint8_t* p) {
  return (uint64_t{BigEndian32(p)} << 32) | BigEndian32(p + 4);
}

constexpr uint32_t LittleEndian16(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}

constexpr uint32_t LittleEndian24(const uint8_t* p) {
  return LittleEndian16(p) | (uint32_t{p[2]} << 16);
}

constexpr uint32_t LittleEndian32(const uint8_t* p) {
  return LittleEndian24(p) | (uint32_t{p[3]} << 24);
}

// One load where the machine is little-endian, as every target of this code is: the
// checksums read every byte of a commit this way.
inline uint64_t LittleEndian64(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
#else
  return (uint64_t{LittleEndian32(p + 4)} << 32) | LittleEndian32(p);
#endif
}

inline void StoreLittleEndian64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
