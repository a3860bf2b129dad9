/*
 * Checks the conversions between stored UTF-8 comment values and the little-endian bytes a host
 * exchanges, in both directions and for both text and integers. Most tests walk a table of cases:
 * the read tests build a small CommentStore, call the read function through ReadInto or
 * ReadWithoutBuffer, and compare the ReadOutcome. Those helpers preload the kind and the buffer
 * with sentinel values, so a test can tell what the call wrote from what it left alone. The write
 * tests hand over raw bytes, mostly at a misaligned address, and compare the resulting text. Two
 * round-trip tests join the halves by storing converted text and reading it back.
 */
#include "tags/tag_values.h"

#include <FLAC/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Nonzero on purpose: a stray zero terminator written after a value would change the fill and fail
// the comparison.
constexpr uint8_t kUntouched = 0xA5;
constexpr uint32_t kCapacitySentinel = 0xDEADBEEF;
// Preloaded into the kind before a read, so a kind that matches the expected one must have been
// set by the call.
constexpr TagValueKind kKindSentinel = 77;

// Code units as the little-endian bytes the host exchanges.
Bytes UnitBytes(const std::vector<uint16_t>& units) {
  Bytes bytes;
  for (uint16_t unit : units) {
    // Low byte first, so 0x20AC becomes AC 20. Shifting the value instead of copying its memory
    // gives the same bytes on a machine of either byte order.
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// Gives the low `count` bytes of the value, lowest first: 0xFFFFFFFB with count 4 is FB FF FF FF.
// The count must not exceed 8, because shifting a 64-bit value by 64 is undefined.
Bytes LittleEndian(uint64_t value, size_t count) {
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return bytes;
}

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: where plain char is signed, a byte such as 0xC3 would be negative
  // and c >> 4 would index before the digit table.
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

CommentStore StoreWith(const std::string& name, const std::string& value) {
  CommentStore store;
  store.Put(name, value);
  return store;
}

using ReadFunction = TagResult (*)(const CommentStore&, const std::string&, TagValueKind*, void*,
                                   uint32_t*);

// One read into a buffer of `capacity` bytes that starts one byte past an aligned address,
// so that a misaligned store would show under the sanitizers.
struct ReadOutcome {
  TagResult result;
  // Still kKindSentinel if the call did not write it.
  TagValueKind kind;
  // Holds the capacity on the way in and whatever the call left there on the way out, always in
  // bytes.
  uint32_t size;
  Bytes buffer;  // all `capacity` bytes as they are after the call
};

ReadOutcome ReadInto(ReadFunction read, const CommentStore& store, const std::string& name,
                     uint32_t capacity) {
  // The extra byte shifts the start off alignment. It also keeps the pointer non-null when the
  // capacity is 0, so that case tests a buffer that is too small, not a missing one.
  std::vector<uint8_t> storage(capacity + 1, kUntouched);
  ReadOutcome outcome{};
  outcome.kind = kKindSentinel;
  outcome.size = capacity;
  outcome.result = read(store, name, &outcome.kind, storage.data() + 1, &outcome.size);
  // Skips the shifting byte, so buffer[0] is the first byte the call was given.
  outcome.buffer.assign(storage.begin() + 1, storage.end());
  return outcome;
}

// Passes a null buffer but a real size pointer. A nonzero capacity here checks that a claimed size
// without a buffer still leads to a size answer only. The outcome's buffer stays empty.
ReadOutcome ReadWithoutBuffer(ReadFunction read, const CommentStore& store, const std::string& name,
                              uint32_t capacity) {
  ReadOutcome outcome{};
  outcome.kind = kKindSentinel;
  outcome.size = capacity;
  outcome.result = read(store, name, &outcome.kind, nullptr, &outcome.size);
  return outcome;
}

// ---- Text reads -------------------------------------------------------------------------

struct TextReadCase {
  const char* description;
  std::string stored;
  std::vector<uint16_t> units;
};

// Each row pairs stored UTF-8 with the UTF-16 units expected from it. F0 9F 98 80 is U+1F600: less
// 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give
// 0xDE00. The last literal is split because "\xFFb" would be read as one longer hex escape.
const TextReadCase kTextReadCases[] = {
    {"ASCII", "Hello", {'H', 'e', 'l', 'l', 'o'}},
    {"two-byte UTF-8 gives one unit", "\xC3\xA9", {0x00E9}},
    {"three-byte UTF-8 gives one unit", "\xE2\x82\xAC", {0x20AC}},
    {"outside the BMP gives a surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
    {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    {"invalid byte becomes U+FFFD", "\xFF", {0xFFFD}},
    {"invalid byte inside text",
     "a\xFF"
     "b",
     {'a', 0xFFFD, 'b'}},
};

TEST(ReadTextValue, NullBufferReportsSizeOnly) {
  for (const TextReadCase& c : kTextReadCases) {
    SCOPED_TRACE(c.description);
    const CommentStore store = StoreWith("TITLE", c.stored);
    const ReadOutcome out = ReadWithoutBuffer(ReadTextValue, store, "TITLE", 0);
    EXPECT_EQ(out.result, TagResultOk);
    EXPECT_EQ(out.kind, TagValueKindText);
    // The size counts bytes, not units or characters: the surrogate pair, one character, reports
    // 4.
    EXPECT_EQ(out.size, 2 * c.units.size());
  }
}

TEST(ReadTextValue, ExactCapacityReceivesUnitsWithoutTerminator) {
  for (const TextReadCase& c : kTextReadCases) {
    SCOPED_TRACE(c.description);
    const CommentStore store = StoreWith("TITLE", c.stored);
    const uint32_t needed = static_cast<uint32_t>(2 * c.units.size());
    // A read that demanded room for a terminator would find this buffer too small and leave it
    // untouched, failing the buffer check below.
    const ReadOutcome out = ReadInto(ReadTextValue, store, "TITLE", needed);
    EXPECT_EQ(out.result, TagResultOk);
    EXPECT_EQ(out.kind, TagValueKindText);
    EXPECT_EQ(out.size, needed);
    EXPECT_EQ(out.buffer, UnitBytes(c.units));
  }
}

TEST(ReadTextValue, LargerCapacityIsWrittenOnlyAsFarAsTheValue) {
  const CommentStore store = StoreWith("TITLE", "Hi");
  const ReadOutcome out = ReadInto(ReadTextValue, store, "TITLE", 8);
  EXPECT_EQ(out.result, TagResultOk);
  EXPECT_EQ(out.size, 4u);
  // "Hi" takes four bytes. A terminator would show as two zeros in place of the first two fill
  // bytes.
  EXPECT_EQ(out.buffer, (Bytes{'H', 0, 'i', 0, kUntouched, kUntouched, kUntouched, kUntouched}));
}

TEST(ReadTextValue, TooSmallCapacityGetsTheSizeAndNoBytes) {
  const CommentStore store = StoreWith("TITLE", "Hello");
  // "Hello" needs 10 bytes, so 9 is the closest miss, and 2 would hold one whole unit, which shows
  // that no partial text is written. The result is still Ok, so a caller learns of the shortfall
  // only by comparing the returned size with its capacity.
  for (uint32_t capacity : {0u, 1u, 2u, 9u}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    const ReadOutcome out = ReadInto(ReadTextValue, store, "TITLE", capacity);
    EXPECT_EQ(out.result, TagResultOk);
    EXPECT_EQ(out.kind, TagValueKindText);
    EXPECT_EQ(out.size, 10u);
    EXPECT_EQ(out.buffer, Bytes(capacity, kUntouched));
  }
}

TEST(ReadTextValue, AbsentOrEmptyValueGivesNoValueWithSizeZero) {
  struct Case {
    const char* description;
    CommentStore store;
  };
  CommentStore other = StoreWith("ARTIST", "A");
  other.Put("title", "lower-case key is another key");
  const Case cases[] = {
      {"empty store", CommentStore()},
      {"other keys only", other},
      {"empty value", StoreWith("TITLE", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Sixteen bytes would be ample, so the untouched buffer follows from the missing value and not
    // from lack of room. The size must drop from 16 to 0.
    const ReadOutcome out = ReadInto(ReadTextValue, c.store, "TITLE", 16);
    EXPECT_EQ(out.result, TagResultNoValue);
    EXPECT_EQ(out.kind, TagValueKindText);  // set before the lookup
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(out.buffer, Bytes(16, kUntouched));
  }
}

TEST(ReadTextValue, ToleratesMissingKindAndSizePointers) {
  const CommentStore store = StoreWith("TITLE", "Hello");
  uint32_t size = 10;
  uint8_t buffer[10] = {};
  EXPECT_EQ(ReadTextValue(store, "TITLE", nullptr, buffer, &size), TagResultOk);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(Bytes(buffer, buffer + 10), UnitBytes({'H', 'e', 'l', 'l', 'o'}));

  TagValueKind kind = kKindSentinel;
  uint8_t untouched[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  // Without a size pointer the capacity is unknown, so nothing may be written even though a buffer
  // is given. The kind and the result are still reported.
  EXPECT_EQ(ReadTextValue(store, "TITLE", &kind, untouched, nullptr), TagResultOk);
  EXPECT_EQ(kind, TagValueKindText);
  EXPECT_EQ(Bytes(untouched, untouched + 4), Bytes(4, kUntouched));
  // With neither buffer nor size, the result alone still tells an absent value from a present one.
  EXPECT_EQ(ReadTextValue(store, "ABSENT", &kind, nullptr, nullptr), TagResultNoValue);
}

// ---- Integer reads ----------------------------------------------------------------------

struct IntegerReadCase {
  const char* stored;
  uint32_t size;   // 4 or 8
  uint64_t bytes;  // the little-endian value of the answer
};

// The rows fix the parsing: leading ASCII white space, one optional sign, then digits up to the
// first other character, with 0 when there are none. Values beyond the signed 64-bit range are
// clamped to its ends. Up to 4294967294 the answer takes 4 bytes, from 4294967295 on it takes 8.
// Negative values answer with their low 32 bits: -4294967295 is 0xFFFFFFFF00000001, which gives 1,
// and the clamped minimum gives 0.
const IntegerReadCase kIntegerReadCases[] = {
    {"7", 4, 7},
    {"0", 4, 0},
    {"007", 4, 7},
    {"12/15", 4, 12},
    {"abc", 4, 0},
    {"-1", 4, 0xFFFFFFFFu},
    {"-5", 4, 0xFFFFFFFBu},
    {"+42", 4, 42},
    {" \t\n\v\f\r9", 4, 9},
    {"3 4", 4, 3},
    {"+-5", 4, 0},
    {"-", 4, 0},
    {"0x10", 4, 0},
    {"\xC2\xA0"
     "5",
     4, 0},  // no-break space is not white space
    {"4294967294", 4, 4294967294u},
    {"4294967295", 8, 4294967295u},
    {"4294967296", 8, 4294967296u},
    {"-4294967295", 4, 1},  // low 32 bits of the two's complement
    {"-2147483648", 4, 0x80000000u},
    {"9223372036854775807", 8, 0x7FFFFFFFFFFFFFFFu},
    {"9223372036854775808", 8, 0x7FFFFFFFFFFFFFFFu},
    {"123456789012345678901234567890", 8, 0x7FFFFFFFFFFFFFFFu},
    {"-9223372036854775808", 4, 0},
    {"-99999999999999999999", 4, 0},
};

TEST(ReadIntegerValue, AnswersInFourOrEightBytes) {
  for (const IntegerReadCase& c : kIntegerReadCases) {
    SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
    const CommentStore store = StoreWith("TRACKNUMBER", c.stored);
    const ReadOutcome out = ReadInto(ReadIntegerValue, store, "TRACKNUMBER", 8);
    EXPECT_EQ(out.result, TagResultOk);
    EXPECT_EQ(out.kind, TagValueKindInteger);
    // Stops here on a wrong width, since the expected bytes below are built from that width.
    ASSERT_EQ(out.size, c.size);
    Bytes expected = LittleEndian(c.bytes, c.size);
    // Pads with the fill byte, so a 4-byte answer must leave the other four bytes of the 8-byte
    // buffer alone.
    expected.resize(8, kUntouched);
    EXPECT_EQ(out.buffer, expected);
  }
}

TEST(ReadIntegerValue, TooSmallOrMissingBufferGetsTheSizeAndNoBytes) {
  struct Case {
    const char* stored;
    uint32_t capacity;
    uint32_t size;
  };
  // 4294967295 into 4 bytes is the telling row: its low half would fit, yet the call must write
  // nothing and ask for 8.
  const Case cases[] = {
      {"7", 3, 4}, {"7", 0, 4}, {"4294967295", 4, 8}, {"4294967295", 7, 8}, {"-1", 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " into " + std::to_string(c.capacity) + " bytes");
    const CommentStore store = StoreWith("RATING", c.stored);
    const ReadOutcome out = ReadInto(ReadIntegerValue, store, "RATING", c.capacity);
    EXPECT_EQ(out.result, TagResultOk);
    EXPECT_EQ(out.kind, TagValueKindInteger);
    EXPECT_EQ(out.size, c.size);
    EXPECT_EQ(out.buffer, Bytes(c.capacity, kUntouched));

    const ReadOutcome none = ReadWithoutBuffer(ReadIntegerValue, store, "RATING", 64);
    EXPECT_EQ(none.result, TagResultOk);
    EXPECT_EQ(none.size, c.size);
  }
}

TEST(ReadIntegerValue, AbsentOrEmptyValueGivesNoValueWithSizeZero) {
  // The last row holds a usable number under "tempo", so finding no value there shows that the
  // lookup of "TEMPO" respects case.
  const std::pair<const char*, CommentStore> cases[] = {{"empty store", CommentStore()},
                                                        {"TEMPO empty", StoreWith("TEMPO", "")},
                                                        {"tempo", StoreWith("tempo", "120")}};
  for (const auto& [description, store] : cases) {
    SCOPED_TRACE(description);
    const ReadOutcome out = ReadInto(ReadIntegerValue, store, "TEMPO", 8);
    EXPECT_EQ(out.result, TagResultNoValue);
    EXPECT_EQ(out.kind, TagValueKindInteger);
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(out.buffer, Bytes(8, kUntouched));
  }
}

// ---- UTF-16 to stored UTF-8 -------------------------------------------------------------

struct ToUtf8Case {
  const char* description;
  Bytes bytes;
  std::string expected;
};

// Sizes are in bytes: 11 bytes give five units and a dropped leftover, and a single byte gives no
// unit at all. The first zero unit ends the value before surrogates are paired, so 0xD83D, 0,
// 0xDE00 leaves a lone high surrogate, which becomes U+FFFD (EF BF BD). U+FFFE and U+FFFF are
// replaced the same way, while the neighbouring U+FFFD and U+FFEF pass unchanged.
const ToUtf8Case kToUtf8Cases[] = {
    {"Hello in 10 bytes", UnitBytes({'H', 'e', 'l', 'l', 'o'}), "Hello"},
    {"odd last byte ignored",
     [] {
       Bytes b = UnitBytes({'H', 'e', 'l', 'l', 'o'});
       b.push_back('!');
       return b;
     }(),
     "Hello"},
    {"counted terminator", UnitBytes({'H', 'e', 'l', 'l', 'o', 0}), "Hello"},
    {"embedded NUL ends the value", UnitBytes({'a', 'b', 0, 'c', 'd'}), "ab"},
    {"single NUL", UnitBytes({0}), ""},
    {"one byte", Bytes{'A'}, ""},
    {"no bytes", Bytes{}, ""},
    // How code units become UTF-8, unpaired surrogates included, is core's rule
    // (tests/core/unicode_test.cpp); here, what the host's bytes carry into it.
    {"a character outside the BMP in the host's bytes", UnitBytes({0xD83D, 0xDE00}),
     "\xF0\x9F\x98\x80"},
    {"high surrogate cut by NUL", UnitBytes({0xD83D, 0, 0xDE00}), "\xEF\xBF\xBD"},
    {"U+FFFF is refused by libFLAC", UnitBytes({'x', 0xFFFF}), "x\xEF\xBF\xBD"},
    {"U+FFFE is refused by libFLAC", UnitBytes({0xFFFE}), "\xEF\xBF\xBD"},
    {"U+FFFD stays", UnitBytes({0xFFFD}), "\xEF\xBF\xBD"},
    {"U+FFEF stays", UnitBytes({0xFFEF}), "\xEF\xBF\xAF"},
    {"spaces kept", UnitBytes({' ', 'a', ' '}), " a "},
};

TEST(ToUtf8, ConvertsCutsAtNulAndIgnoresOddByte) {
  for (const ToUtf8Case& c : kToUtf8Cases) {
    SCOPED_TRACE(c.description);
    // One byte past an aligned address: the host's buffer need not be aligned.
    Bytes storage(1, 0);
    storage.insert(storage.end(), c.bytes.begin(), c.bytes.end());
    const std::string text = ToUtf8(storage.data() + 1, static_cast<uint32_t>(c.bytes.size()));
    // Compared as hex so that a failure prints readable bytes even for text that is invalid or
    // invisible.
    EXPECT_EQ(Hex(text), Hex(c.expected));
  }
}

TEST(ToUtf8, NullBufferGivesEmptyText) {
  EXPECT_EQ(ToUtf8(nullptr, 10), "");
}

TEST(ToUtf8, EveryCodeUnitGivesAValueLibflacAccepts) {
  // Starts at 1 because a zero unit would end the text. The counter is wider than 16 bits, as a
  // uint16_t would wrap after 0xFFFF and the loop would never finish.
  for (uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
    // The trailing 'z' makes sure a high surrogate is followed by something that cannot complete
    // its pair.
    const Bytes bytes = UnitBytes({static_cast<uint16_t>(unit), 'z'});
    const std::string text = ToUtf8(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Asserts instead of expecting, so a broken range stops at its first unit and does not print
    // thousands of failures.
    ASSERT_TRUE(FLAC__format_vorbiscomment_entry_value_is_legal(
        reinterpret_cast<const FLAC__byte*>(text.data()), static_cast<uint32_t>(text.size())))
        << "code unit " << unit << " gives " << Hex(text);
  }
}

TEST(ToUtf8, ReadBackGivesTheSameCodeUnits) {
  // Only units that survive the conversion belong here. Zero, unpaired surrogates, 0xFFFE and
  // 0xFFFF are cut or replaced on the way in and could not read back the same.
  const std::vector<uint16_t> samples[] = {
      {'H', 'e', 'l', 'l', 'o'}, {0x00E9, 0x4E2D, 0x6587}, {0xD83D, 0xDE00, 'x'}, {0x0001}};
  for (const auto& units : samples) {
    const Bytes bytes = UnitBytes(units);
    SCOPED_TRACE("units " + std::to_string(units.size()) + " first " + std::to_string(units[0]));
    const CommentStore store =
        StoreWith("TITLE", ToUtf8(bytes.data(), static_cast<uint32_t>(bytes.size())));
    const ReadOutcome out =
        ReadInto(ReadTextValue, store, "TITLE", static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(out.result, TagResultOk);
    EXPECT_EQ(out.buffer, bytes);
  }
}

// ---- Integers from the host -------------------------------------------------------------

struct IntegerTextCase {
  const char* description;
  Bytes bytes;  // exactly `size` bytes are handed over
  std::string expected;
};

// The size picks the interpretation: 4 to 7 bytes use the first four as an unsigned number, 8 or
// more use the first eight as a signed one. Hence four FF bytes give 4294967295, while minus 5
// needs the 8-byte form to keep its sign. The extra bytes in the longer rows are nonzero, so
// reading them would change the text.
const IntegerTextCase kIntegerTextCases[] = {
    {"4 bytes FF FF FF FF are unsigned", LittleEndian(0xFFFFFFFFu, 4), "4294967295"},
    {"4 bytes zero", LittleEndian(0, 4), "0"},
    {"4 bytes 7", LittleEndian(7, 4), "7"},
    {"4 bytes high bit", LittleEndian(0x80000000u, 4), "2147483648"},
    {"8 bytes minus 5", LittleEndian(static_cast<uint64_t>(-5), 8), "-5"},
    {"8 bytes zero", LittleEndian(0, 8), "0"},
    {"8 bytes 4294967295", LittleEndian(4294967295u, 8), "4294967295"},
    {"8 bytes maximum", LittleEndian(0x7FFFFFFFFFFFFFFFu, 8), "9223372036854775807"},
    {"8 bytes minimum", LittleEndian(0x8000000000000000u, 8), "-9223372036854775808"},
    {"12 bytes read the first 8",
     [] {
       Bytes b = LittleEndian(1234567890123ull, 8);
       b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF});
       return b;
     }(),
     "1234567890123"},
    {"5 bytes read as 4", Bytes{0x01, 0x00, 0x00, 0x00, 0xFF}, "1"},
    {"6 bytes read as 4", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02}, "4294967295"},
    {"7 bytes read as 4", Bytes{0x2A, 0x00, 0x00, 0x00, 0x7F, 0x7F, 0x7F}, "42"},
};

TEST(IntegerValueText, FormatsTheHostsIntegerInDecimal) {
  for (const IntegerTextCase& c : kIntegerTextCases) {
    SCOPED_TRACE(c.description);
    // A heap block of exactly the handed-over size, so a read past it shows under ASan;
    // it also starts misaligned relative to its allocation.
    std::unique_ptr<uint8_t[]> storage(new uint8_t[c.bytes.size() + 1]);
    std::memcpy(storage.get() + 1, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(IntegerValueText(storage.get() + 1, static_cast<uint32_t>(c.bytes.size())),
              c.expected);
  }
}

TEST(IntegerValueText, TooFewBytesGiveNoText) {
  const Bytes bytes = LittleEndian(7, 4);
  // Three bytes is one short of the smallest integer that is read.
  EXPECT_EQ(IntegerValueText(bytes.data(), 3), "");
  EXPECT_EQ(IntegerValueText(nullptr, 8), "");
}

TEST(IntegerValueText, ReadBackPicksTheAnswerWidth) {
  struct Case {
    const char* description;
    Bytes written;
    uint32_t readSize;
    uint64_t readBytes;
  };
  // The stored decimal text does not record how wide the integer was, so the width read back
  // depends on the value alone. Four FF bytes are stored as "4294967295" and come back in 8, while
  // the 8-byte minus 5 is stored as "-5" and comes back as FB FF FF FF.
  const Case cases[] = {
      {"4-byte FF FF FF FF reads back in 8", LittleEndian(0xFFFFFFFFu, 4), 8, 0xFFFFFFFFu},
      {"4-byte FE FF FF FF reads back in 4", LittleEndian(0xFFFFFFFEu, 4), 4, 0xFFFFFFFEu},
      {"8-byte minus 5 reads back in 4", LittleEndian(static_cast<uint64_t>(-5), 8), 4,
       0xFFFFFFFBu},
      {"8-byte 2^40 reads back in 8", LittleEndian(1ull << 40, 8), 8, 1ull << 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const CommentStore store = StoreWith(
        "TRACKNUMBER", IntegerValueText(c.written.data(), static_cast<uint32_t>(c.written.size())));
    // The capacity is exactly the expected width, so a wider answer would leave the buffer
    // untouched and fail both checks below.
    const ReadOutcome out = ReadInto(ReadIntegerValue, store, "TRACKNUMBER", c.readSize);
    EXPECT_EQ(out.result, TagResultOk);
    EXPECT_EQ(out.size, c.readSize);
    EXPECT_EQ(out.buffer, LittleEndian(c.readBytes, c.readSize));
  }
}

}  // namespace
