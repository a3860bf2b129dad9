// The mixing step is FNV-1a's multiplication over a word, with a shift folding the high bits
// back in; the count of bytes closes each value, so that trailing zeros change it.
#include "core/checksum.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"

namespace {

uint64_t Step(uint64_t state, uint64_t word) {
  state = FnvMix(state, word);
  return state ^ (state >> 29);
}

}  // namespace

uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t state) {
  for (size_t i = 0; i < size; ++i) state = FnvMix(state, data[i]);
  return state;
}

void Checksum::Add(const uint8_t* data, size_t size) {
  while (filled_ != 0 && size > 0) AddByte(*data++), --size;
  uint64_t state = state_, count = count_;
  for (; size >= 8; data += 8, size -= 8) state = Step(state, LittleEndian64(data)), count += 8;
  state_ = state, count_ = count;
  while (size > 0) AddByte(*data++), --size;
}

// The count folded in is that of the bytes in whole words.
uint64_t Checksum::Value() const {
  const uint64_t state = filled_ != 0 ? Step(state_, word_) : state_;
  return state ^ count_;
}

void Checksum::AddByte(uint8_t byte) {
  word_ |= uint64_t{byte} << (8 * filled_);
  if (++filled_ == 8) Mix(word_);
}

void Checksum::Mix(uint64_t word) {
  state_ = Step(state_, word);
  count_ += 8;
  word_ = 0;
  filled_ = 0;
}

void ChunkChecksum::Add(const uint8_t* data, size_t size) {
  // No bytes may come as a null pointer (an empty cover), which memcpy may not be given.
  if (size == 0) return;
  count_ += size;
  if (filled_ != 0) {
    const size_t take = std::min(size, sizeof block_ - filled_);
    std::memcpy(block_ + filled_, data, take);
    filled_ += take;
    data += take;
    size -= take;
    if (filled_ < sizeof block_) return;
    Mix(block_);
    filled_ = 0;
  }
  // The lanes in locals: the bytes may alias them, which would have every step stored back.
  uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  for (; size >= sizeof block_; data += sizeof block_, size -= sizeof block_) {
    a = Step(a, LittleEndian64(data));
    b = Step(b, LittleEndian64(data + 8));
    c = Step(c, LittleEndian64(data + 16));
    d = Step(d, LittleEndian64(data + 24));
  }
  lanes_[0] = a, lanes_[1] = b, lanes_[2] = c, lanes_[3] = d;
  std::memcpy(block_, data, size);
  filled_ = size;
}

uint64_t ChunkChecksum::Value() const {
  ChunkChecksum copy = *this;
  if (copy.filled_ != 0) {
    std::memset(copy.block_ + copy.filled_, 0, sizeof block_ - copy.filled_);
    copy.Mix(copy.block_);
  }
  uint64_t value = count_;
  for (uint64_t lane : copy.lanes_) value = Step(value, lane);
  return value;
}

void ChunkChecksum::Mix(const uint8_t* block) {
  for (size_t lane = 0; lane < 4; ++lane) {
    lanes_[lane] = Step(lanes_[lane], LittleEndian64(block + 8 * lane));
  }
}

uint64_t ChunkChecksumOf(const uint8_t* data, size_t size) {
  ChunkChecksum sum;
  sum.Add(data, size);
  return sum.Value();
}
