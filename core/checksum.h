// The sums that tell bytes apart, all from FNV-1a: a plain one for short keys (a path's journal
// name), and the journal's checksums, one over a whole journal's body and records, one per
// chunk of the file's bytes (and of a cover's). They tell a torn journal from a complete one
// and one file's bytes from another's; they are not meant to stand against anyone. The
// journal's values are stored, so they must never change; both mix little-endian 8-byte
// words, so that they are the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

// FNV-1a's offset basis and prime: every sum here starts from the one and multiplies by the
// other, so that a path's hash and a journal's checksum are built the same way.
constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// One FNV-1a step: `piece` (a byte, or a word of the sums below) folded into `state`.
constexpr uint64_t FnvMix(uint64_t state, uint64_t piece) {
  return (state ^ piece) * kFnvPrime;
}

// FNV-1a over bytes, a byte at a time, from `state`: for short keys, where no word loop pays.
uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t state = kFnvOffsetBasis);

// A word at a time, bytes fed in any pieces; a short last word is mixed in padded with zeros.
class Checksum {
 public:
  void Add(const uint8_t* data, size_t size);
  uint64_t Value() const;

 private:
  void AddByte(uint8_t byte);
  void Mix(uint64_t word);
  uint64_t state_ = kFnvOffsetBasis;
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
  uint64_t lanes_[4] = {kFnvOffsetBasis, (kFnvOffsetBasis << 32) | (kFnvOffsetBasis >> 32),
                        0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full};
  uint8_t block_[32] = {};
  size_t filled_ = 0;
  uint64_t count_ = 0;
};

// The checksum of one chunk's bytes, fed at once.
uint64_t ChunkChecksumOf(const uint8_t* data, size_t size);
