// The held cover bytes: size negotiation on get, copy-in on set, release.
#include "cover/cover_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/flac_fixture.h"

namespace {

// Host buffers are filled with this value before a call; finding it still there afterwards shows
// that nothing was written.
const uint8_t kUntouched = 0xEE;

// The capacity goes in and reportedSize comes out through the same variable. copied is separate
// from result because a get can succeed by reporting the size alone.
struct GetCase {
  const char* name;
  uint32_t heldSize;  // 0: nothing held
  uint32_t capacity;
  bool withBuffer;
  TagResult result;
  uint32_t reportedSize;
  bool copied;
};

// gtest prints a failing row through this operator; without it the message would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const GetCase& c) {
  return os << c.name;
}

// Bytes are copied just when a buffer is given and the capacity equals the held size: for 1000
// held, both 999 and 1001 report 1000 and copy nothing. A capacity of 0 reads as no value even
// with a cover held, so a host asking for the size must pass something above 0, then call again
// with the exact size.
const GetCase kGetCases[] = {
    {"none_held_capacity_100", 0, 100, true, TagResultNoValue, 0, false},
    {"none_held_capacity_0_null", 0, 0, false, TagResultNoValue, 0, false},
    {"held_capacity_0", 1000, 0, true, TagResultNoValue, 0, false},
    {"held_capacity_0_null", 1000, 0, false, TagResultNoValue, 0, false},
    {"held_capacity_1_null", 1000, 1, false, TagResultOk, 1000, false},
    {"held_capacity_1_buffer", 1000, 1, true, TagResultOk, 1000, false},
    {"held_capacity_999", 1000, 999, true, TagResultOk, 1000, false},
    {"held_capacity_exact", 1000, 1000, true, TagResultOk, 1000, true},
    {"held_capacity_exact_null", 1000, 1000, false, TagResultOk, 1000, false},
    {"held_capacity_1001", 1000, 1001, true, TagResultOk, 1000, false},
    {"held_capacity_4096", 1000, 4096, true, TagResultOk, 1000, false},
    {"held_one_byte_exact", 1, 1, true, TagResultOk, 1, true},
};

class GetCoverTest : public testing::TestWithParam<GetCase> {};

TEST_P(GetCoverTest, NegotiatesSize) {
  const GetCase& c = GetParam();
  const Bytes held = Pattern(c.heldSize);
  CoverBytes cover;
  // A row with nothing held leaves the CoverBytes as constructed. A copy of zero bytes is a
  // different state and has its own test below.
  if (c.heldSize != 0) {
    ASSERT_TRUE(CopyCover(cover, held.data(), c.heldSize));
  }

  // The host's buffer is the capacity plus a guard region that must never be written.
  Bytes buffer(size_t(c.capacity) + 16, kUntouched);
  uint32_t size = c.capacity;
  EXPECT_EQ(c.result, GetCover(cover, c.withBuffer ? buffer.data() : nullptr, &size));
  EXPECT_EQ(c.reportedSize, size);
  if (c.copied) {
    EXPECT_EQ(held, Bytes(buffer.begin(), buffer.begin() + c.heldSize));
  }
  // After a copy the check starts behind the cover and covers the 16 guard bytes. Otherwise it
  // spans the whole buffer, so a partial copy into a capacity of 999 would be caught too.
  const size_t firstUntouched = c.copied ? c.heldSize : 0;
  EXPECT_EQ(Bytes(buffer.size() - firstUntouched, kUntouched),
            Bytes(buffer.begin() + firstUntouched, buffer.end()));
  // A get leaves the held cover as it was.
  ASSERT_EQ(c.heldSize, cover.coverSize);
  if (c.heldSize != 0) {
    EXPECT_EQ(held, Bytes(cover.coverData.get(), cover.coverData.get() + c.heldSize));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GetCoverTest, testing::ValuesIn(kGetCases),
                         [](const testing::TestParamInfo<GetCase>& info) {
                           return std::string(info.param.name);
                         });

// Whether a cover is held follows from the size, not from the pointer: here the pointer is set and
// the size is 0, and a get treats it as nothing held.
TEST(GetCover, EmptyBufferHeldIsNoCover) {
  CoverBytes cover;
  ASSERT_TRUE(CopyCover(cover, nullptr, 0));
  EXPECT_NE(nullptr, cover.coverData) << "a 0-byte copy still gives a buffer";
  EXPECT_FALSE(cover.Held());
  uint32_t size = 50;
  Bytes buffer(50, kUntouched);
  EXPECT_EQ(TagResultNoValue, GetCover(cover, buffer.data(), &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(Bytes(50, kUntouched), buffer);
}

// Without a size there is no capacity to compare, so nothing is copied even though this buffer
// would fit the cover exactly.
TEST(GetCover, NullSizeIsNoValue) {
  CoverBytes cover;
  const Bytes held = Pattern(10);
  ASSERT_TRUE(CopyCover(cover, held.data(), 10));
  Bytes buffer(10, kUntouched);
  EXPECT_EQ(TagResultNoValue, GetCover(cover, buffer.data(), nullptr));
  EXPECT_EQ(Bytes(10, kUntouched), buffer);
}

struct SetCase {
  const char* name;
  uint32_t before;  // size held before the set, 0 for none
  uint32_t size;    // size passed
  bool withBuffer;
  // True just when there is both a buffer and a size above 0; lacking either, the set clears.
  bool heldAfter;
};

std::ostream& operator<<(std::ostream& os, const SetCase& c) {
  return os << c.name;
}

// Clearing counts as success: a null buffer with a size of 300 drops the old cover and still
// returns TagResultOk, as does clearing when nothing was held.
const SetCase kSetCases[] = {
    {"set_on_empty", 0, 300, true, true},
    {"replace_larger", 10, 300, true, true},
    {"replace_smaller", 3000, 300, true, true},
    {"one_byte", 0, 1, true, true},
    {"size_0_clears", 300, 0, true, false},
    {"null_buffer_clears", 300, 300, false, false},
    {"null_buffer_size_0_clears", 300, 0, false, false},
    {"clear_when_nothing_held", 0, 0, false, false},
};

class SetCoverTest : public testing::TestWithParam<SetCase> {};

TEST_P(SetCoverTest, ReplacesOrClears) {
  const SetCase& c = GetParam();
  CoverBytes cover;
  const Bytes old(c.before, 0x55);
  if (c.before != 0) {
    ASSERT_TRUE(CopyCover(cover, old.data(), c.before));
  }

  Bytes host = Pattern(c.size);
  EXPECT_EQ(TagResultOk, SetCover(cover, c.withBuffer ? host.data() : nullptr, c.size));
  ASSERT_EQ(c.heldAfter, cover.Held());
  if (!c.heldAfter) {
    // A clear resets the pointer as well, unlike CopyCover with zero bytes, which leaves an
    // allocated buffer behind.
    EXPECT_EQ(nullptr, cover.coverData);
    EXPECT_EQ(0u, cover.coverSize);
    uint32_t size = 100;
    EXPECT_EQ(TagResultNoValue, GetCover(cover, nullptr, &size));
    return;
  }
  // The expected bytes are saved before the host's buffer is wiped; if the cover still pointed
  // into that buffer, the comparison below would see zeros.
  const Bytes expected = host;
  // The held bytes are a copy: the host may reuse its buffer at once.
  std::fill(host.begin(), host.end(), 0x00);
  ASSERT_EQ(c.size, cover.coverSize);
  EXPECT_EQ(expected, Bytes(cover.coverData.get(), cover.coverData.get() + cover.coverSize));

  // Reading back needs a capacity of exactly the stored size, since a larger buffer would get the
  // size but no bytes.
  Bytes out(c.size, kUntouched);
  uint32_t size = c.size;
  EXPECT_EQ(TagResultOk, GetCover(cover, out.data(), &size));
  EXPECT_EQ(c.size, size);
  EXPECT_EQ(expected, out);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetCoverTest, testing::ValuesIn(kSetCases),
                         [](const testing::TestParamInfo<SetCase>& info) {
                           return std::string(info.param.name);
                         });

// A failed copy does not keep the previous cover: the 8 bytes held before are gone too. Null data
// fails just because the size is above 0; with size 0 the same call succeeds.
TEST(CopyCover, NullDataWithSizeHoldsNothing) {
  CoverBytes cover;
  const Bytes old = Pattern(8);
  ASSERT_TRUE(CopyCover(cover, old.data(), 8));
  EXPECT_FALSE(CopyCover(cover, nullptr, 8));
  EXPECT_EQ(nullptr, cover.coverData);
  EXPECT_EQ(0u, cover.coverSize);
}

// Pointer and size are reset together, which is what lets a second release find nothing to free.
TEST(ReleaseCover, FreesAndZeroes) {
  CoverBytes cover;
  const Bytes held = Pattern(64);
  ASSERT_TRUE(CopyCover(cover, held.data(), 64));
  ReleaseCover(cover);
  EXPECT_EQ(nullptr, cover.coverData);
  EXPECT_EQ(0u, cover.coverSize);
  EXPECT_FALSE(cover.Held());
  ReleaseCover(cover);  // releasing nothing is harmless
  EXPECT_EQ(nullptr, cover.coverData);
}

// The checksum a commit takes of bytes it passes over in pieces is the one of the whole, and
// it tells apart bytes that differ in one place or only in size.
TEST(CoverChecksummer, PiecesGiveTheChecksumOfTheWhole) {
  // 200003 is 25000 times 8 plus 3, so each split ends in a short piece: 3 bytes for pieces of 8
  // and of 200000, and 3395 for pieces of 64 KiB.
  const Bytes bytes = Pattern(200003, 4);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // The piece sizes are all multiples of 8, so what is shown is that pieces agree with the whole
  // when those before the last are such multiples.
  for (const size_t piece : {size_t{8}, size_t{64 * 1024}, size_t{200000}}) {
    CoverChecksummer sum;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      // The last piece is cut to what remains, or Add would read past the end of the bytes.
      sum.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(sum.Sum(), CoverChecksum(bytes.data(), size)) << "pieces of " << piece;
  }
  Bytes changed = bytes;
  // Flipping one bit deep inside the data must change the sum, so a checksum that sampled just the
  // start or the end would fail here.
  changed[123457] ^= 1;
  EXPECT_NE(CoverChecksum(changed.data(), size), CoverChecksum(bytes.data(), size));
  // The same bytes without the last one must give another sum.
  EXPECT_NE(CoverChecksum(bytes.data(), size - 1), CoverChecksum(bytes.data(), size));
}

}  // namespace
