// Reading and writing values through a loaded TagFile: result codes, kinds, sizes, bytes
// written or left alone, the store afterwards, and exactly when the file becomes dirty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/tag_table.h"
#include "support/byte_order.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tag_edits.h"
#include "support/tags_without_row.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

// Fills a buffer before a call. A byte that still holds this afterwards counts as not written.
constexpr uint8_t kUntouchedByte = 0xCC;
// Differs from the kinds the tables expect, 1 and 2, so a call that leaves the kind alone can be
// told from one that writes it.
constexpr TagValueKind kUntouchedKind = 0xA5A5A5A5;
// Twice the largest capacity in the read table (4096), so a write that runs past the stated
// capacity still lands inside the buffer and shows up in the comparison.
constexpr size_t kBufferSize = 8192;

// UTF-16 little-endian bytes of UTF-8 text, as the host passes and receives text.
Bytes Utf16Bytes(const std::string& utf8) {
  // No terminator is added, so "Hello" gives 10 bytes. A character beyond U+FFFF gives two units
  // and therefore 4 bytes.
  Bytes bytes;
  for (Utf16Char unit : Utf16FromUtf8(utf8)) PutLittleEndian(bytes, unit, 2);
  return bytes;
}

// Low byte first: 7 becomes 07 00 00 00.
Bytes Le32(uint32_t value) {
  return LittleEndianBytes(value, 4);
}

// The cast keeps the two's complement bits, so -5 becomes FB followed by seven FF bytes.
Bytes Le64(int64_t value) {
  return LittleEndianBytes(static_cast<uint64_t>(value), 8);
}

// `a` is taken by value and extended, so the caller's vector stays as it was and can be reused in
// other rows.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fixture and the expected rows build this separately, so it has to give the same bytes on
// each call.
Bytes CoverPattern() {
  return Pattern(1000, 1);
}

// A TagFile opened on a fixture with `entries` in its comment block, 123456 ms long, and
// optionally the 1000-byte cover pattern as its front cover.
class LoadedFile {
 public:
  // The file must be on disk before Open runs. Open's own result is not looked at here; ok()
  // judges it through the duration. At 1000 samples per second, 123456 samples last 123456 ms,
  // which makes the expected duration easy to recognise. Picture type 3 is the front cover in
  // FLAC.
  LoadedFile(const std::vector<std::string>& entries, bool withCover) {
    FlacFixture fixture;
    fixture.Comments(entries).StreamInfoTiming(1000, 123456);
    if (withCover) fixture.Picture(3, CoverPattern());
    ok_ = fixture.WriteTo(dir_.File("values.flac"));
    file_.Open(dir_.WidePath("values.flac").c_str());
  }
  // A written fixture alone does not prove that it was parsed. The duration does, because a
  // TagFile that was never opened reports 0. Tests assert this first, so that a broken fixture is
  // not mistaken for a wrong answer from GetTag or SetTag.
  bool ok() const { return ok_ && file_.DurationMs() == 123456; }
  TagFile& file() { return file_; }

 private:
  // Members are destroyed in reverse order, so file_ goes before the directory that holds its
  // file. Keep dir_ declared first.
  TempDir dir_;
  TagFile file_;
  bool ok_ = false;
};

// ---------------------------------------------------------------------------------------------
// GetTag.

struct GetCase {
  // Becomes part of the test name, see the instantiation below.
  const char* label;
  std::vector<std::string> entries;
  bool withCover;
  TagId id;
  // Passed in through the size argument, which the call then overwrites with `size` below, except
  // for identifiers it cannot read.
  uint32_t capacity;
  // False passes a null buffer while `capacity` is still handed over, so the two can be varied
  // independently.
  bool withBuffer;
  TagResult result;
  TagValueKind kind;  // kUntouchedKind when the call must not write it
  uint32_t size;
  Bytes written;  // empty when the buffer must stay untouched
};

class GetTagCases : public testing::TestWithParam<GetCase> {};

// Runs one row: load, snapshot the store, call GetTag once, then compare every output. The kind
// and the buffer start from the untouched markers and the size from the row's capacity, so an
// output left alone is as visible as a wrong one. A read must change neither the store nor the
// dirty mark, whatever its result.
TEST_P(GetTagCases, AnswersWithResultKindSizeAndBytes) {
  const GetCase& c = GetParam();
  LoadedFile loaded(c.entries, c.withCover);
  ASSERT_TRUE(loaded.ok());
  // Taken before the read, because the store afterwards is compared with this and not with the
  // row's entries, whose names may be spelled in another case.
  const Store storeBefore = StoreOf(loaded.file());
  Bytes buffer(kBufferSize, kUntouchedByte);
  TagValueKind kind = kUntouchedKind;
  uint32_t size = c.capacity;

  const TagResult result =
      loaded.file().GetTag(c.id, &kind, c.withBuffer ? buffer.data() : nullptr, &size);

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(size, c.size);
  // The whole buffer is compared, not just the value. For a 10-byte title the other 8182 bytes
  // must still be 0xCC, so an added terminator or a partial copy fails the row.
  const Bytes expected = Concat(c.written, Bytes(kBufferSize - c.written.size(), kUntouchedByte));
  EXPECT_EQ(buffer, expected) << "buffer content";
  EXPECT_EQ(StoreOf(loaded.file()), storeBefore);
  EXPECT_FALSE(loaded.file().Dirty());
}

// Rows follow the field order of GetCase. Text and integers answer 0 with the needed size even
// when the capacity is too small, but then copy nothing: "Hello" with capacity 9 gives size 10 and
// no bytes. Integers take 4 bytes up to 4294967294 and 8 from 4294967295 on, since four FF bytes
// already stand for -1. The cover is stricter: it is copied only when the capacity equals its
// size, so 999 and 4096 both report 1000 and write nothing, and capacity 0 answers as if no cover
// were held.
std::vector<GetCase> GetCases() {
  const Bytes hello = Utf16Bytes("Hello");
  const Bytes cover = CoverPattern();
  // Spelled out instead of built with Utf16Bytes, so this row does not depend on the helper's own
  // conversion. The surrogates are D83C and DFB5, each low byte first.
  const Bytes note = {0x3C, 0xD8, 0xB5, 0xDF};  // U+1F3B5 as UTF-16LE
  const TagValueKind untouched = kUntouchedKind;
  // Looked up instead of fixed, so the rows keep their meaning when the tag table gains entries.
  // The second search starts one past the first result to probe a different identifier.
  const TagId noRow = IdWithoutRow(), nextNoRow = IdWithoutRow(noRow + 1);
  const TagId pastValues = IdWithoutRow(kLastValueTag + 1), pastRows = IdPastEveryRow();
  // clang-format off
  return {
      // Text.
      {"TitleNullBuffer", {"TITLE=Hello"}, false, 4, 0, false, 0, 1, 10, {}},
      {"TitleNullBufferLargeCapacity", {"TITLE=Hello"}, false, 4, 100, false, 0, 1, 10, {}},
      {"TitleExactCapacity", {"TITLE=Hello"}, false, 4, 10, true, 0, 1, 10, hello},
      {"TitleLargerCapacity", {"TITLE=Hello"}, false, 4, 4096, true, 0, 1, 10, hello},
      {"TitleOneByteShort", {"TITLE=Hello"}, false, 4, 9, true, 0, 1, 10, {}},
      {"TitleLoadedFromLowerCase", {"title=Hello"}, false, 4, 10, true, 0, 1, 10, hello},
      {"TitleNonBmp", {"TITLE=\xF0\x9F\x8E\xB5"}, false, 4, 4, true, 0, 1, 4, note},
      {"TitleAbsent", {"ALBUM=x"}, false, 4, 100, true, 8, 1, 0, {}},
      {"TitleEmpty", {"TITLE="}, false, 4, 100, true, 8, 1, 0, {}},
      {"Album", {"ALBUM=Al"}, false, 0, 4, true, 0, 1, 4, Utf16Bytes("Al")},
      {"Artist", {"ARTIST=Ar"}, false, 1, 4, true, 0, 1, 4, Utf16Bytes("Ar")},
      {"Genre", {"GENRE=G\xC3\xA9"}, false, 3, 4, true, 0, 1, 4, Utf16Bytes("G\xC3\xA9")},
      {"Date", {"DATE=2024"}, false, 5, 8, true, 0, 1, 8, Utf16Bytes("2024")},
      {"Mood", {"MOOD=calm"}, false, 13, 8, true, 0, 1, 8, Utf16Bytes("calm")},
      {"Custom", {"ZQ_CUSTOM=c"}, false, 14, 2, true, 0, 1, 2, Utf16Bytes("c")},
      // Integers.
      {"Track7", {"TRACKNUMBER=7"}, false, 7, 4, true, 0, 2, 4, Le32(7)},
      {"TrackWithTotal", {"TRACKNUMBER=12/15"}, false, 7, 4, true, 0, 2, 4, Le32(12)},
      {"TrackNotANumber", {"TRACKNUMBER=abc"}, false, 7, 4, true, 0, 2, 4, Le32(0)},
      {"TrackMinusOne", {"TRACKNUMBER=-1"}, false, 7, 4, true, 0, 2, 4, Le32(0xFFFFFFFF)},
      {"TrackLargest4Byte", {"TRACKNUMBER=4294967294"}, false, 7, 8, true, 0, 2, 4,
       Le32(4294967294u)},
      {"TrackSmallest8Byte", {"TRACKNUMBER=4294967295"}, false, 7, 8, true, 0, 2, 8,
       Le64(4294967295LL)},
      {"Track8ByteCapacity4", {"TRACKNUMBER=4294967295"}, false, 7, 4, true, 0, 2, 8, {}},
      {"Track4ByteCapacity3", {"TRACKNUMBER=7"}, false, 7, 3, true, 0, 2, 4, {}},
      {"TrackNullBuffer", {"TRACKNUMBER=7"}, false, 7, 4, false, 0, 2, 4, {}},
      {"TrackAbsent", {}, false, 7, 4, true, 8, 2, 0, {}},
      {"TrackEmpty", {"TRACKNUMBER="}, false, 7, 4, true, 8, 2, 0, {}},
      {"Rating", {"RATING=80"}, false, 15, 4, true, 0, 2, 4, Le32(80)},
      {"Tempo", {"TEMPO=120"}, false, 16, 4, true, 0, 2, 4, Le32(120)},
      // Duration: always from STREAMINFO, never from a comment.
      {"Duration", {"DURATION=99"}, false, 6, 4, true, 0, 2, 4, Le32(123456)},
      {"DurationNullBuffer", {}, false, 6, 4, false, 0, 2, 4, {}},
      {"DurationCapacity3", {}, false, 6, 3, true, 0, 2, 4, {}},
      {"DurationLargeCapacity", {}, false, 6, 64, true, 0, 2, 4, Le32(123456)},
      // Identifiers that cannot be read leave every output as it was.
      {"FirstIdWithoutRow", {"ARTIST=x"}, false, noRow, 64, true, 5, untouched, 64, {}},
      {"SecondIdWithoutRow", {}, false, nextNoRow, 64, true, 5, untouched, 64, {}},
      {"IdWithoutRowPastValueTags", {}, false, pastValues, 64, true, 5, untouched, 64, {}},
      {"IdPastEveryRow", {}, false, pastRows, 64, true, 5, untouched, 64, {}},
      {"IdTopBitSet", {}, false, 0x80000004u, 64, true, 5, untouched, 64, {}},
      {"AliasId21", {"ARTIST=x"}, false, 21, 64, true, 5, untouched, 64, {}},
      {"AliasId22", {"ARTIST=x"}, false, 22, 64, true, 5, untouched, 64, {}},
      // The cover: the kind is never written.
      {"CoverNoneHeld", {}, false, 10, 100, true, 8, untouched, 0, {}},
      {"CoverCapacity0", {}, true, 10, 0, true, 8, untouched, 0, {}},
      {"CoverSizeQuery", {}, true, 10, 1, false, 0, untouched, 1000, {}},
      {"CoverExactCapacity", {}, true, 10, 1000, true, 0, untouched, 1000, cover},
      {"CoverLargerCapacity", {}, true, 10, 4096, true, 0, untouched, 1000, {}},
      {"CoverSmallerCapacity", {}, true, 10, 999, true, 0, untouched, 1000, {}},
  };
  // clang-format on
}

// The rows are built when the tests are registered. GoogleTest requires parameter names to be
// unique within a suite and made of letters, digits and underscores, so a new label must follow
// that too.
INSTANTIATE_TEST_SUITE_P(Reads, GetTagCases, testing::ValuesIn(GetCases()),
                         [](const testing::TestParamInfo<GetCase>& info) {
                           return std::string(info.param.label);
                         });

// Without a size there is no capacity: every value answers as it would to a null buffer
// (the cover, which needs a capacity, as absent), and nothing is copied.
TEST(GetTag, NullKindAndSizePointersAreToleratedAndNothingIsCopied) {
  // The file does hold a cover, so the absent answer expected for it below comes from the missing
  // capacity and not from a missing picture. Album is the one value that is really absent.
  LoadedFile loaded({"TITLE=Hello", "TRACKNUMBER=7"}, true);
  ASSERT_TRUE(loaded.ok());
  Bytes buffer(64, kUntouchedByte);
  const std::pair<TagId, TagResult> reads[] = {{TagIdTitle, TagResultOk},
                                               {TagIdTrackNumber, TagResultOk},
                                               {TagIdDuration, TagResultOk},
                                               {TagIdCover, TagResultNoValue},
                                               {TagIdAlbum, TagResultNoValue}};
  // All reads share one buffer, which is checked once at the end because none of them may touch
  // it.
  for (const auto& read : reads) {
    SCOPED_TRACE(read.first);
    EXPECT_EQ(loaded.file().GetTag(read.first, nullptr, buffer.data(), nullptr), read.second);
  }
  EXPECT_EQ(buffer, Bytes(64, kUntouchedByte)) << "nothing may be copied without a capacity";
}

// ---------------------------------------------------------------------------------------------
// SetTag.

constexpr uint32_t kValueSize = 0xFFFFFFFF;  // use the size of `value`

// `result` and `dirty` are separate because success does not always mean an edit: an empty text
// over no comment returns 0 and leaves the file clean. `store` lists everything expected
// afterwards, so a row also fails when an unrelated comment is lost or a name is stored in the
// wrong case.
struct SetCase {
  const char* label;
  std::vector<std::string> entries;
  TagId id;
  TagValueKind kind;
  // True passes a null pointer, and `value` is then ignored. `size` is still passed, which lets a
  // row show that a null buffer removes whatever the size says.
  bool nullBuffer;
  Bytes value;
  uint32_t size;
  TagResult result;
  bool dirty;
  Store store;  // the whole store afterwards
};

class SetTagCases : public testing::TestWithParam<SetCase> {};

// Runs one row: SetTag is called once on a freshly loaded file, then the result, the dirty mark
// and the whole store are compared. For a refused call the expected store is the loaded one, which
// shows that nothing was changed halfway.
TEST_P(SetTagCases, StoresRemovesOrRefusesAndMarksDirtyOnlyOnSuccess) {
  const SetCase& c = GetParam();
  LoadedFile loaded(c.entries, false);
  ASSERT_TRUE(loaded.ok());
  // Loading must leave the file clean, otherwise the dirty mark checked below could not be put
  // down to SetTag.
  ASSERT_FALSE(loaded.file().Dirty());
  // An explicit size lets a row offer fewer bytes than `value` holds, such as 3 of 4. With a
  // buffer passed, it must not exceed the bytes in `value`, or the call would be told to read past
  // the vector.
  const uint32_t size = c.size == kValueSize ? static_cast<uint32_t>(c.value.size()) : c.size;
  const Bytes original = c.value;

  const TagResult result =
      loaded.file().SetTag(c.id, c.kind, c.nullBuffer ? nullptr : c.value.data(), size);

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(loaded.file().Dirty(), c.dirty);
  EXPECT_EQ(StoreOf(loaded.file()), c.store);
  EXPECT_EQ(c.value, original) << "the host's buffer was written";
}

// Removal is decided before the kind is looked at, so kind 77 with a null buffer still removes a
// title, and identifiers that refuse a value (6, 21, 22) can still remove their comment. Text
// stops at the first NUL and drops an odd last byte: 11 bytes give the 5 units of "Hello", and 1
// byte gives an empty text. Integers need at least 4 bytes. Sizes 4 and 5 read an unsigned 32-bit
// number, so four FF bytes store "4294967295"; sizes 8 and 12 read a signed 64-bit one from the
// first 8 bytes, so -5 stores "-5".
std::vector<SetCase> SetCases() {
  const Bytes hello = Utf16Bytes("Hello");
  const Bytes some = Utf16Bytes("some");
  const Bytes note = Utf16Bytes("\xF0\x9F\x8E\xB5");
  // The length is given because a string made from the bare literal would end at the NUL and the
  // row would lose its "cd".
  const Bytes nulInside = Utf16Bytes(std::string("ab\0cd", 5));
  const Store none;
  const Store oldTitle{{"TITLE", "Old"}};
  const Store artist{{"ARTIST", "Band"}};
  const Store helloTitle{{"TITLE", "Hello"}};
  const Store emptyTitle{{"TITLE", ""}};
  const uint32_t all = kValueSize;
  // Integers are kept as decimal text, so the expected store holds a string and not a number.
  auto track = [](const char* text) { return Store{{"TRACKNUMBER", text}}; };
  const TagId noRow = IdWithoutRow(), nextNoRow = IdWithoutRow(noRow + 1);
  const TagId pastValues = IdWithoutRow(kLastValueTag + 1), pastRows = IdPastEveryRow();
  // clang-format off
  return {
      // Text.
      {"TitleHello", {}, 4, 1, false, hello, all, 0, true, helloTitle},
      {"TitleOddByteIgnored", {}, 4, 1, false, Concat(hello, {'!'}), all, 0, true, helloTitle},
      {"TitleWithTerminator", {}, 4, 1, false, Concat(hello, {0, 0}), all, 0, true, helloTitle},
      {"TitleEmbeddedNul", {}, 4, 1, false, nulInside, all, 0, true, {{"TITLE", "ab"}}},
      // An empty value over no comment is no edit; over a comment it stores the empty value.
      {"TitleSize1OverNoneIsNoEdit", {}, 4, 1, false, hello, 1, 0, false, none},
      {"TitleOnlyNulOverNoneIsNoEdit", {}, 4, 1, false, Bytes{0, 0}, all, 0, false, none},
      {"TitleSize1StoresEmpty", {"TITLE=Old"}, 4, 1, false, hello, 1, 0, true, emptyTitle},
      {"TitleOnlyNulStoresEmpty", {"TITLE=Old"}, 4, 1, false, Bytes{0, 0}, all, 0, true,
       emptyTitle},
      {"TitleReplacesLoaded", {"title=Old"}, 4, 1, false, hello, all, 0, true, helloTitle},
      {"TitleNonBmp", {}, 4, 1, false, note, all, 0, true, {{"TITLE", "\xF0\x9F\x8E\xB5"}}},
      {"TitleKeepsOtherNames", {"ALBUM=A"}, 4, 1, false, hello, all, 0, true,
       {{"ALBUM", "A"}, {"TITLE", "Hello"}}},
      {"TitleKindInteger", {"TITLE=Old"}, 4, 2, false, hello, all, 6, false, oldTitle},
      {"TitleKindZero", {}, 4, 0, false, hello, all, 6, false, none},
      {"AlbumText", {}, 0, 1, false, some, all, 0, true, {{"ALBUM", "some"}}},
      {"ArtistText", {}, 1, 1, false, some, all, 0, true, {{"ARTIST", "some"}}},
      {"GenreText", {}, 3, 1, false, some, all, 0, true, {{"GENRE", "some"}}},
      {"DateText", {}, 5, 1, false, some, all, 0, true, {{"DATE", "some"}}},
      {"MoodText", {}, 13, 1, false, some, all, 0, true, {{"MOOD", "some"}}},
      {"CustomText", {}, 14, 1, false, some, all, 0, true, {{"ZQ_CUSTOM", "some"}}},
      // Integers.
      {"Track4ByteUnsigned", {}, 7, 2, false, Le32(0xFFFFFFFF), all, 0, true, track("4294967295")},
      {"Track4ByteZero", {}, 7, 2, false, Le32(0), all, 0, true, track("0")},
      {"Track8ByteNegative", {}, 7, 2, false, Le64(-5), all, 0, true, track("-5")},
      {"Track8ByteMinimum", {}, 7, 2, false, Le64(INT64_MIN), all, 0, true,
       track("-9223372036854775808")},
      {"Track12BytesUsesFirst8", {}, 7, 2, false, Concat(Le64(42), Le32(9)), all, 0, true,
       track("42")},
      {"Track5BytesReadsFour", {}, 7, 2, false, Concat(Le32(7), {9}), all, 0, true, track("7")},
      {"TrackReplacesLoaded", {"TRACKNUMBER=3/9"}, 7, 2, false, Le32(4), all, 0, true, track("4")},
      {"TrackKindText", {}, 7, 1, false, Le32(7), all, 9, false, none},
      {"TrackSize3", {}, 7, 2, false, Le32(7), 3, 9, false, none},
      {"RatingInteger", {}, 15, 2, false, Le32(100), all, 0, true, {{"RATING", "100"}}},
      {"TempoInteger", {}, 16, 2, false, Le32(120), all, 0, true, {{"TEMPO", "120"}}},
      // Duration and the aliases take no value.
      {"DurationWithValue", {"DURATION=5"}, 6, 2, false, Le32(5), all, 5, false,
       {{"DURATION", "5"}}},
      {"DurationRemoveAbsent", {}, 6, 2, true, {}, 4, 8, false, none},
      {"DurationRemovePresent", {"DURATION=5"}, 6, 2, true, {}, 4, 0, true, none},
      {"Alias21WithValue", {"ARTIST=Band"}, 21, 1, false, some, all, 5, false, artist},
      {"Alias22WithValue", {}, 22, 1, false, some, all, 5, false, none},
      {"Alias21RemovesArtist", {"artist=Band"}, 21, 1, true, {}, 0, 0, true, none},
      {"Alias22RemoveAbsent", {}, 22, 1, true, {}, 0, 8, false, none},
      // Removal: null buffer or size 0, whatever the kind.
      {"RemoveTitleNullBuffer", {"TITLE=Old", "ALBUM=A"}, 4, 1, true, {}, 10, 0, true,
       {{"ALBUM", "A"}}},
      {"RemoveTitleSize0", {"TITLE=Old"}, 4, 1, false, hello, 0, 0, true, none},
      {"RemoveTitleAnyKind", {"TITLE=Old"}, 4, 77, true, {}, 0, 0, true, none},
      {"RemoveTitleAbsent", {"ALBUM=A"}, 4, 1, true, {}, 0, 8, false, {{"ALBUM", "A"}}},
      {"RemoveTrackSize0", {"TRACKNUMBER=1"}, 7, 1, false, Le32(1), 0, 0, true, none},
      {"RemoveEmptyValuedEntry", {"MOOD="}, 13, 1, true, {}, 0, 0, true, none},
      // Identifiers without a field name.
      {"FirstIdWithoutRowWithValue", {}, noRow, 1, false, some, all, 9, false, none},
      {"SecondIdWithoutRowWithInteger", {}, nextNoRow, 2, false, Le32(1), all, 9, false, none},
      {"IdPastEveryRowWithValue", {}, pastRows, 1, false, some, all, 9, false, none},
      {"IdMaxWithValue", {}, 0xFFFFFFFFu, 1, false, some, all, 9, false, none},
      {"FirstIdWithoutRowRemove", {}, noRow, 1, true, {}, 0, 9, false, none},
      {"IdWithoutRowPastValueTagsRemove", {}, pastValues, 1, true, {}, 0, 9, false, none},
  };
  // clang-format on
}

// Labels serve as test names here as well, under the same rules as for the reads.
INSTANTIATE_TEST_SUITE_P(Writes, SetTagCases, testing::ValuesIn(SetCases()),
                         [](const testing::TestParamInfo<SetCase>& info) {
                           return std::string(info.param.label);
                         });

// ---------------------------------------------------------------------------------------------
// A write followed by a read sees the stored form.

struct RoundTripCase {
  // `kind` is used twice, as the kind written and as the kind the read must report. The size and
  // bytes are listed separately because a value may come back in another width than it was written
  // in.
  const char* label;
  TagId id;
  TagValueKind kind;
  Bytes value;
  TagResult readResult;
  uint32_t readSize;
  Bytes readBytes;
};

class SetThenGet : public testing::TestWithParam<RoundTripCase> {};

// Writes into a file without comments and reads the same identifier back. What returns is rebuilt
// from the stored text, not from the bytes that were passed in.
TEST_P(SetThenGet, ReadGivesTheStoredForm) {
  const RoundTripCase& c = GetParam();
  LoadedFile loaded({}, false);
  ASSERT_TRUE(loaded.ok());
  // Asserted, since a read after a refused write would say nothing about the stored form. Storing
  // an empty text counts as success here too.
  ASSERT_EQ(
      loaded.file().SetTag(c.id, c.kind, c.value.data(), static_cast<uint32_t>(c.value.size())),
      TagResultOk);
  Bytes buffer(64, kUntouchedByte);
  TagValueKind kind = kUntouchedKind;
  // 64 bytes exceed every size in the table, so no row is cut short by its capacity.
  uint32_t size = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(loaded.file().GetTag(c.id, &kind, buffer.data(), &size), c.readResult);
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(size, c.readSize);
  // Only the expected prefix is compared. With no expected bytes both sides are empty, and the
  // result and size carry the check.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.readBytes.size()), c.readBytes);
}

// The width read depends on the number and not on the width written. Four FF bytes are stored as
// "4294967295", which no longer fits the 4-byte form and comes back in 8. An 8-byte -5 is stored
// as "-5" and comes back as FB FF FF FF. The shift starts from int64_t{1} because shifting a
// 32-bit int by 40 would be undefined.
INSTANTIATE_TEST_SUITE_P(
    RoundTrips, SetThenGet,
    testing::Values(
        RoundTripCase{"TextHello", 4, 1, Utf16Bytes("Hello"), 0, 10, Utf16Bytes("Hello")},
        RoundTripCase{"TextEmptyReadsAsNoValue", 4, 1, Bytes{0, 0}, 8, 0, {}},
        RoundTripCase{
            "TextNonBmp", 0, 1, Utf16Bytes("\xF0\x9F\x8E\xB5"), 0, 4, {0x3C, 0xD8, 0xB5, 0xDF}},
        RoundTripCase{"Unsigned4ByteMaxReadsIn8", 7, 2, Le32(0xFFFFFFFF), 0, 8, Le64(4294967295LL)},
        RoundTripCase{"Negative8ByteReadsIn4", 7, 2, Le64(-5), 0, 4, {0xFB, 0xFF, 0xFF, 0xFF}},
        RoundTripCase{"Large8ByteReadsIn8", 16, 2, Le64(int64_t{1} << 40), 0, 8,
                      Le64(int64_t{1} << 40)}),
    [](const testing::TestParamInfo<RoundTripCase>& info) {
      return std::string(info.param.label);
    });

// ---------------------------------------------------------------------------------------------
// The cover through identifier 10.

Bytes GetCoverBytes(TagFile& file, TagResult& result) {
  // The first call only asks for the size. It needs a capacity of at least 1, because 0 would be
  // answered as if no cover were held.
  uint32_t size = 1;
  result = file.GetTag(TagIdCover, nullptr, nullptr, &size);
  if (result != TagResultOk) return {};
  // Sized to exactly what the first call reported, since a cover is not copied into any other
  // capacity. If nothing were copied, the filler bytes would make the caller's comparison fail.
  Bytes bytes(size, kUntouchedByte);
  result = file.GetTag(TagIdCover, nullptr, bytes.data(), &size);
  return bytes;
}

// Kind 99 matches no value kind used in these tests and is accepted all the same, so the kind
// plays no part in setting a cover. The new image differs from the loaded pattern, so reading it
// back proves the replacement.
TEST(CoverThroughId10, SetReplacesTheLoadedCoverAndMarksDirty) {
  LoadedFile loaded({"TITLE=t"}, true);
  ASSERT_TRUE(loaded.ok());
  const Bytes png = PngImage(32, 16);
  EXPECT_EQ(loaded.file().SetTag(TagIdCover, 99, png.data(), static_cast<uint32_t>(png.size())),
            TagResultOk);
  EXPECT_TRUE(loaded.file().Dirty());
  TagResult result = 0;
  EXPECT_EQ(GetCoverBytes(loaded.file(), result), png);
  EXPECT_EQ(result, TagResultOk);
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(StoreOf(loaded.file()), (Store{{"TITLE", "t"}})) << "a cover set touched comments";
}

TEST(CoverThroughId10, SetKeepsACopyNotTheHostBuffer) {
  LoadedFile loaded({}, false);
  ASSERT_TRUE(loaded.ok());
  Bytes host = JpegImage(8, 8);
  const Bytes original = host;
  ASSERT_EQ(loaded.file().SetTag(TagIdCover, 1, host.data(), static_cast<uint32_t>(host.size())),
            TagResultOk);
  // Overwrites the host's bytes after the call. If the file had kept only a pointer, the read
  // below would return zeros instead of the image.
  std::fill(host.begin(), host.end(), 0);
  TagResult result = 0;
  EXPECT_EQ(GetCoverBytes(loaded.file(), result), original);
}

// Either a null buffer or size 0 is enough to clear, so a null buffer with size 50 clears too.
// Each round loads a new file, because the round before has already used up its cover and its
// clean state.
TEST(CoverThroughId10, ClearingMarksDirtyAndLeavesNoCover) {
  const Bytes bytes = GifImage(2, 2);
  struct Clear {
    const char* label;
    const void* buffer;
    uint32_t size;
  };
  for (const Clear& clear : {Clear{"SizeZero", bytes.data(), 0}, Clear{"NullBuffer", nullptr, 50},
                             Clear{"NullBufferSizeZero", nullptr, 0}}) {
    SCOPED_TRACE(clear.label);
    LoadedFile loaded({}, true);
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(loaded.file().Cover().Held());
    EXPECT_EQ(loaded.file().SetTag(TagIdCover, 1, clear.buffer, clear.size), TagResultOk);
    EXPECT_TRUE(loaded.file().Dirty());
    EXPECT_EQ(loaded.file().Cover().coverData, nullptr);
    // A non-zero capacity is needed here: with 0 the answer would be the same even if a cover were
    // still held.
    uint32_t size = 100;
    EXPECT_EQ(loaded.file().GetTag(TagIdCover, nullptr, nullptr, &size), TagResultNoValue);
    EXPECT_EQ(size, 0u);
  }
}

// Clearing an absent cover succeeds, unlike removing an absent text comment, which returns 8. Only
// the dirty mark tells that nothing happened.
TEST(CoverThroughId10, ClearingWithoutAnyCoverIsNoEdit) {
  LoadedFile loaded({}, false);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.file().SetTag(TagIdCover, 0, nullptr, 0), TagResultOk);
  EXPECT_FALSE(loaded.file().Dirty());
}

// ---------------------------------------------------------------------------------------------
// Before any Open, values work on the empty initial state.

TEST(ValuesBeforeOpen, ReadsSeeEmptyStateAndWritesMarkDirty) {
  // Built directly and not through LoadedFile, because no file may be opened here.
  TagFile file;
  TagValueKind kind = kUntouchedKind;
  uint32_t size = 8;
  EXPECT_EQ(file.GetTag(TagIdTitle, &kind, nullptr, &size), TagResultNoValue);
  EXPECT_EQ(size, 0u);
  // Starts at 7 so that the 0 expected below must have been written by the call.
  uint32_t duration = 7;
  // The read before set the size to 0. Without this reset the capacity would be too small and the
  // duration would not be copied.
  size = 4;
  // The duration always has a value, so an unopened file answers Ok with 0 and not with no value.
  EXPECT_EQ(file.GetTag(TagIdDuration, &kind, &duration, &size), TagResultOk);
  EXPECT_EQ(duration, 0u);
  EXPECT_EQ(kind, TagValueKindInteger);
  EXPECT_FALSE(file.Dirty());
  const Bytes title = Utf16Bytes("early");
  EXPECT_EQ(
      file.SetTag(TagIdTitle, TagValueKindText, title.data(), static_cast<uint32_t>(title.size())),
      TagResultOk);
  EXPECT_TRUE(file.Dirty());
  EXPECT_EQ(StoreOf(file), (Store{{"TITLE", "early"}}));
}

// One write succeeds and sets the mark, then two are refused for different reasons: a wrong kind
// and an identifier that takes no value. A refusal must neither clear the mark nor disturb what
// the first write stored. The size 2 covers the single UTF-16 unit of "x".
TEST(DirtyMark, RefusedWritesAfterASuccessfulOneKeepItSet) {
  LoadedFile loaded({"TITLE=Old"}, false);
  ASSERT_TRUE(loaded.ok());
  const Bytes value = Utf16Bytes("x");
  ASSERT_EQ(loaded.file().SetTag(TagIdAlbum, TagValueKindText, value.data(), 2), TagResultOk);
  EXPECT_EQ(loaded.file().SetTag(TagIdTitle, TagValueKindInteger, value.data(), 2),
            TagResultWrongKind);
  EXPECT_EQ(loaded.file().SetTag(2, TagValueKindText, value.data(), 2), TagResultUnsupported);
  EXPECT_TRUE(loaded.file().Dirty());
  EXPECT_EQ(StoreOf(loaded.file()), (Store{{"ALBUM", "x"}, {"TITLE", "Old"}}));
}

}  // namespace
