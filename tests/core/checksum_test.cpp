// The sums the journal stores and the journal names it is found by: values that a journal
// left by an earlier build is checked against, so they are held here as that build gave them.
#include "core/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return bytes;
}

struct StoredSums {
  size_t size;  // of Pattern(size)
  uint64_t whole;
  uint64_t chunk;
};

// As journals written before the sums shared their code with the other hashes hold them:
// short of a word, a word, a lane block and past, and more than a page.
const StoredSums kStoredSums[] = {
    {0, 0xcbf29ce484222325ull, 0x5bc3d805bc52dad9ull},
    {1, 0xaf63ba49fd1c60a2ull, 0x47f8ab3f6baa8820ull},
    {7, 0xb00cc3d2cc9a7a7cull, 0x353cc410dac3ca98ull},
    {8, 0x940cc3d3ec9a7a74ull, 0xd91bc2ac3d1298a1ull},
    {9, 0x2c2b241a6b24d6e9ull, 0xff6a9aaea896b5a1ull},
    {31, 0xec11a91620292c9full, 0x9c63da35c1b4ca4bull},
    {32, 0x1811a91180292ca7ull, 0x903c11d88d233fecull},
    {33, 0x0f2f28bcbc8e0566ull, 0xec22969cb7b5ed40ull},
    {100, 0x04c0d1bf95214df7ull, 0xf281b1c29c5035f1ull},
    {4099, 0xe074ed201af02250ull, 0x0c7d42bd5f1c1993ull},
};

TEST(Checksum, StoredValuesAreThoseEarlierJournalsHold) {
  for (const StoredSums& c : kStoredSums) {
    const std::vector<uint8_t> bytes = Pattern(c.size);
    Checksum whole;
    whole.Add(bytes.data(), bytes.size());
    EXPECT_EQ(whole.Value(), c.whole) << c.size << " bytes";
    EXPECT_EQ(ChunkChecksumOf(bytes.data(), bytes.size()), c.chunk) << c.size << " bytes";
  }
}

TEST(Checksum, PiecesOfAnySizeGiveTheSumOfTheWhole) {
  const std::vector<uint8_t> bytes = Pattern(4099);
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{8}, size_t{13}, size_t{33}}) {
    Checksum whole;
    ChunkChecksum chunk;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const size_t size = std::min(piece, bytes.size() - at);
      whole.Add(bytes.data() + at, size);
      chunk.Add(bytes.data() + at, size);
    }
    EXPECT_EQ(whole.Value(), kStoredSums[9].whole) << "pieces of " << piece;
    EXPECT_EQ(chunk.Value(), kStoredSums[9].chunk) << "pieces of " << piece;
  }
}

// Trailing zeros are bytes too: a chunk cut short by a power cut must not pass for the whole.
TEST(Checksum, TrailingZerosChangeTheSum) {
  std::vector<uint8_t> bytes = Pattern(40);
  const uint64_t before = ChunkChecksumOf(bytes.data(), bytes.size());
  bytes.push_back(0);
  EXPECT_NE(ChunkChecksumOf(bytes.data(), bytes.size()), before);
}

// The published FNV-1a 64-bit values.
TEST(Fnv1a, GivesThePublishedValues) {
  const auto of = [](const char* text) {
    return Fnv1a(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  };
  EXPECT_EQ(of(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(of("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(of("foobar"), 0x85944171f73967e8ull);
  // Continued from a state, as a key fed in pieces is.
  const uint8_t foo[] = {'f', 'o', 'o'}, bar[] = {'b', 'a', 'r'};
  EXPECT_EQ(Fnv1a(bar, 3, Fnv1a(foo, 3)), 0x85944171f73967e8ull);
}

}  // namespace
