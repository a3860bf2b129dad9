// The journal's checksums: one over a whole journal's body and records, one per chunk of the
// file's bytes. They tell a torn journal from a complete one and one file's bytes from
// another's; they are not meant to stand against anyone. Both mix little-endian 8-byte words,
// so that their values are the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

// The 8 bytes at `at` as a little-endian number.
uint64_t LoadLittleEndian(const uint8_t* at);
void StoreLittleEndian(uint8_t* at, uint64_t value);

// A word at a time, bytes fed in any pieces; a short last word is mixed in padded with zeros.
class Checksum {
 public:
  void Add(const uint8_t* data, size_t size);
  uint64_t Value() const;

 private:
  void AddByte(uint8_t byte);
  void Mix(uint64_t word);
  uint64_t state_ = 0xCBF29CE484222325ull;
  uint64_t word_ = 0;
  uint64_t count_ = 0;
  unsigned filled_ = 0;
};

// Four lanes over 32-byte blocks, so that the lanes' multiplications overlap: every chunk the
// journal covers is summed once or twice per commit.
class ChunkChecksum {
 public:
  void Add(const uint8_t* data, size_t size);
  uint64_t Value() const;

 private:
  void Mix(const uint8_t* block);
  uint64_t lanes_[4] = {0xCBF29CE484222325ull, 0x84222325CBF29CE4ull, 0x9E3779B97F4A7C15ull,
                        0xC2B2AE3D27D4EB4Full};
  uint8_t block_[32] = {};
  size_t filled_ = 0;
  uint64_t count_ = 0;
};

// The checksum of one chunk's bytes, fed at once.
uint64_t ChunkChecksumOf(const uint8_t* data, size_t size);
