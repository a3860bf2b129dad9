// The UTF-8/UTF-16 conversions every layer relies on, the checks and repairs of UTF-8 text,
// and the conversions of file names, behaving the same on both systems.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/unicode.h"

namespace {

// One row serves both Utf8ToUtf16Test bodies, so each input is tried through the returned string
// and through the caller's buffer. The name goes into the gtest test name, which takes letters and
// digits but no spaces. The expected text is char16_t, whatever unit type Utf16String has.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, ConvertsAsTheSystemConverterDoes) {
  const Utf8Case& c = GetParam();
  const Utf16String got = Utf8ToUtf16(c.utf8.data(), c.utf8.size());
  // The sizes must match before the loop, which indexes the expected text by the length of the
  // result and would otherwise read past its end.
  ASSERT_EQ(got.size(), c.utf16.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(static_cast<char16_t>(got[i]), c.utf16[i]) << "unit " << i;
  }
}

// The count and the conversion into a buffer give what Utf8ToUtf16 gives, unaligned too, and
// write not a byte past it.
TEST_P(Utf8ToUtf16Test, CountAndConversionIntoABufferAgree) {
  const Utf8Case& c = GetParam();
  ASSERT_EQ(Utf16UnitsOfUtf8(c.utf8.data(), c.utf8.size()), c.utf16.size());
  // U+1F3B5 is two units, so bytes is 4 and the buffer 7: a guard at index 0, the text at 1 to 4,
  // a guard at 5 and one spare byte.
  const size_t bytes = c.utf16.size() * 2;
  std::vector<unsigned char> buffer(bytes + 3, 0xA5);
  // Starting one byte in puts the units at an odd address, so a converter that stores whole
  // char16_t values through a cast pointer would be misaligned here.
  Utf8ToUtf16Into(c.utf8.data(), c.utf8.size(), buffer.data() + 1);
  EXPECT_EQ(buffer[0], 0xA5);
  // For the empty row the two guards are neighbours at 0 and 1, so not even a terminator may be
  // written.
  EXPECT_EQ(buffer[bytes + 1], 0xA5) << "wrote past the end";
  for (size_t i = 0; i < c.utf16.size(); ++i) {
    char16_t unit;
    // The unit is copied out byte by byte because reading a char16_t through a pointer to an odd
    // address is undefined.
    std::memcpy(&unit, buffer.data() + 1 + 2 * i, 2);
    EXPECT_EQ(unit, c.utf16[i]) << "unit " << i;
  }
}

// The number of replacements is part of the contract. The cut-off E9 9F is the start of a valid
// sequence and gives a single U+FFFD, while C0 can start nothing, so C0 AF gives two. No row
// yields the slash that C0 AF would spell if overlong forms were decoded.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToUtf16Test,
    ::testing::Values(Utf8Case{"Empty", "", u""}, Utf8Case{"Ascii", "Hello", u"Hello"},
                      Utf8Case{"TwoByte", "caf\xC3\xA9", u"caf\u00E9"},
                      Utf8Case{"ThreeByteCjk", "\xE9\x9F\xB3", u"\u97F3"},
                      Utf8Case{"FourByteIsASurrogatePair", "\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
                      Utf8Case{"LoneContinuationByte", "a\x80z", u"a\uFFFDz"},
                      Utf8Case{"InvalidLeadByte", "\xFF", u"\uFFFD"},
                      Utf8Case{"TruncatedSequenceAtEnd", "ab\xE9\x9F", u"ab\uFFFD"},
                      Utf8Case{"OverlongSlashIsRefused", "\xC0\xAF", u"\uFFFD\uFFFD"}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// Converters differ in how many replacements an encoded surrogate gives; none may let the
// surrogate through.
TEST(Utf8ToUtf16, EncodedSurrogateBecomesReplacementsOnly) {
  // These bytes follow the three-byte pattern for U+D800, a high surrogate, which UTF-8 does not
  // allow to be encoded.
  const std::string surrogate = "\xED\xA0\x80";
  const Utf16String got = Utf8ToUtf16(surrogate.data(), surrogate.size());
  // An empty result would pass the loop below without a single check.
  ASSERT_FALSE(got.empty());
  for (Utf16Char unit : got) EXPECT_EQ(static_cast<char16_t>(unit), u'\uFFFD');
}

// utf8 is what the lenient Utf16ToUtf8 gives, with EF BF BD for each unpaired surrogate. exact is
// what Utf16ToUtf8Exact returns: false as soon as one surrogate has no partner.
struct Utf16Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
  bool exact;
};

class Utf16ToUtf8Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8Test, ConvertsAndFlagsUnpairedSurrogates) {
  const Utf16Case& c = GetParam();
  const Utf16String units(c.utf16.begin(), c.utf16.end());
  EXPECT_EQ(Utf16ToUtf8(units.data(), units.size()), c.utf8);
  std::string exact;
  EXPECT_EQ(Utf16ToUtf8Exact(units.data(), units.size(), exact), c.exact);
  // After a refusal the output string is not looked at, so callers cannot lean on its contents
  // from what is tested here.
  if (c.exact) {
    EXPECT_EQ(exact, c.utf8);
  }
}

// A reversed pair is two unpaired surrogates, hence two replacements and six bytes. The NUL row
// gives its length of 3 explicitly on both sides, since a string built from the bare literal would
// end at the NUL and test just "a".
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ToUtf8Test,
    ::testing::Values(
        Utf16Case{"Empty", u"", "", true},
        Utf16Case{"Accented", u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9", true},
        Utf16Case{"OutsideBmp", u"\U0001F3B5", "\xF0\x9F\x8E\xB5", true},
        Utf16Case{"LoneHighSurrogate", std::u16string(1, u'\xD83C') + u"x", "\xEF\xBF\xBDx", false},
        Utf16Case{"LoneLowSurrogate", std::u16string(1, u'\xDFB5'), "\xEF\xBF\xBD", false},
        Utf16Case{"LowSurrogateAfterText", u"a" + std::u16string(1, u'\xDC00'), "a\xEF\xBF\xBD",
                  false},
        Utf16Case{"ReversedPair", std::u16string({u'\xDE00', u'\xD83D'}),
                  "\xEF\xBF\xBD\xEF\xBF\xBD", false},
        Utf16Case{"EmbeddedNulIsKept", std::u16string(u"a\0b", 3), std::string("a\0b", 3), true}),
    [](const ::testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

// File names: bytes -> UTF-16 -> bytes. The UTF-16 literals spell lone surrogates as hex
// escapes, each followed by no hex digit (which it would swallow).
struct PathCase {
  const char* name;
  std::string bytes;
  // A byte that is not part of well-formed UTF-8 appears here as the unit 0xDC00 plus the byte: E9
  // becomes DCE9. Well-formed sequences appear as ordinary text.
  std::u16string utf16;
};

// Units and Plain carry text between the char16_t literals of the tables and the unit type of
// Utf16String, unit by unit and without checking surrogates, so ill-formed cases pass through
// intact.
Utf16String Units(const std::u16string& text) {
  return Utf16String(text.begin(), text.end());
}

std::u16string Plain(const Utf16String& units) {
  return std::u16string(units.begin(), units.end());
}

class PathConversionTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathConversionTest, EscapesEachUndecodableByteAndGivesItBack) {
  const PathCase& c = GetParam();
  EXPECT_EQ(Plain(PathToUtf16(c.bytes)), c.utf16);
  // The old content shows up in the comparison if Utf16ToPath appends to its output instead of
  // replacing it.
  std::string back = "stale";
  const Utf16String units = Units(c.utf16);
  ASSERT_TRUE(Utf16ToPath(units.data(), units.size(), back));
  EXPECT_EQ(back, c.bytes);
}

// Unlike Utf8ToUtf16, which may fold a cut-off sequence into one replacement, each bad byte keeps
// its own unit, or the name could not be rebuilt. Decoding resumes at the next byte that starts a
// valid sequence: in E9 9F C3 A9 the first two are escaped and the last two are read as U+00E9.
INSTANTIATE_TEST_SUITE_P(
    Table, PathConversionTest,
    ::testing::Values(PathCase{"Empty", "", u""}, PathCase{"Ascii", "song.flac", u"song.flac"},
                      PathCase{"ValidUtf8IsText", "caf\xC3\xA9 \xE9\x9F\xB3 \xF0\x9F\x8E\xB5",
                               u"caf\u00E9 \u97F3 \U0001F3B5"},
                      PathCase{"Latin1Byte", "caf\xE9.flac", u"caf\xDCE9.flac"},
                      PathCase{"Latin1Name", "\xC0 la claire fontaine",
                               u"\xDCC0 la claire fontaine"},
                      PathCase{"MixedTextAndBytes", "Bj\xC3\xB6rk \xF6 \xE9\x9F\xB3\xFF",
                               u"Bj\u00F6rk \xDCF6 \u97F3\xDCFF"},
                      PathCase{"LowestEscape", "\x80", u"\xDC80"},
                      PathCase{"HighestEscape", "\xFF", u"\xDCFF"},
                      PathCase{"OverlongSlash", "\xC0\xAF", u"\xDCC0\xDCAF"},
                      PathCase{"OverlongNul", "a\xC0\x80z", u"a\xDCC0\xDC80z"},
                      PathCase{"OverlongThreeByte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
                      PathCase{"OverlongFourByte", "\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},
                      PathCase{"EncodedSurrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
                      // The UTF-8 form of an escape is bytes like any other, not the escape itself.
                      PathCase{"EncodedEscape", "\xED\xB3\xA9", u"\xDCED\xDCB3\xDCA9"},
                      PathCase{"BeyondU10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
                      PathCase{"LargestScalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                      PathCase{"LoneContinuation", "a\x80z", u"a\xDC80z"},
                      PathCase{"TruncatedTwoByteAtEnd", "ab\xC3", u"ab\xDCC3"},
                      PathCase{"TruncatedThreeByteAtEnd", "ab\xE9\x9F", u"ab\xDCE9\xDC9F"},
                      PathCase{"TruncatedFourByteAtEnd", "ab\xF0\x9F\x8E", u"ab\xDCF0\xDC9F\xDC8E"},
                      PathCase{"TruncatedThenText", "\xE9\x9F\xC3\xA9", u"\xDCE9\xDC9F\u00E9"},
                      PathCase{"EscapedLeadBeforeText", "\xC3\xC2\xA9", u"\xDCC3\u00A9"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(PathToUtf16, EveryByteAboveAsciiAloneBecomesItsEscape) {
  // With an ASCII letter on each side no byte from 80 to FF can complete a sequence, so all 128
  // must be escaped, giving DC80 to DCFF.
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE("byte " + std::to_string(byte));
    const std::string name = std::string("x") + static_cast<char>(byte) + "y";
    const std::u16string want =
        u"x" + std::u16string(1, static_cast<char16_t>(0xDC00 + byte)) + u"y";
    EXPECT_EQ(Plain(PathToUtf16(name)), want);
    std::string back;
    const Utf16String units = Units(want);
    ASSERT_TRUE(Utf16ToPath(units.data(), units.size(), back));
    EXPECT_EQ(back, name);
  }
}

// Every name of up to two bytes, and every name of three and four bytes over the bytes at
// the edges of UTF-8's ranges: the trip is the identity, and valid UTF-8 converts as text.
TEST(PathToUtf16, RoundTripIsTheIdentityForEveryName) {
  // The list comes to 202,973 names: the empty one, 256 of one byte, 65,536 of two, then 19 cubed
  // and 19 to the fourth power over the edge bytes.
  std::vector<std::string> names = {""};
  for (unsigned a = 0; a < 256; ++a) {
    names.push_back(std::string(1, static_cast<char>(a)));
    for (unsigned b = 0; b < 256; ++b)
      names.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  // The edges are where UTF-8's rules change. Leads run from C2 to F4, and the second byte is
  // narrowed after four of them: from A0 after E0, up to 9F after ED, from 90 after F0, up to 8F
  // after F4.
  const unsigned char edges[] = {'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (unsigned char a : edges)
    for (unsigned char b : edges)
      for (unsigned char c : edges) {
        const std::string three = {static_cast<char>(a), static_cast<char>(b),
                                   static_cast<char>(c)};
        names.push_back(three);
        for (unsigned char d : edges) names.push_back(three + static_cast<char>(d));
      }
  size_t failures = 0;
  for (const std::string& name : names) {
    const Utf16String units = PathToUtf16(name);
    std::string back;
    const bool converted = Utf16ToPath(units.data(), units.size(), back);
    const Utf16String text = Utf8ToUtf16(name.data(), name.size());
    // A replacement in the lenient conversion marks the name as ill-formed. That is unambiguous
    // here because no listed name spells U+FFFD itself: its last byte, BD, is not among the edges.
    const bool wellFormed = text.find(static_cast<Utf16Char>(0xFFFD)) == Utf16String::npos;
    // Each name must convert back to the same bytes. A well-formed one must also match the plain
    // text conversion, so an implementation that escaped everything would fail.
    if (converted && back == name && (!wellFormed || units == text)) continue;
    std::string hex;
    // The bytes are printed as decimal numbers, since many of these names are not printable text.
    for (unsigned char byte : name) hex += " " + std::to_string(byte);
    ADD_FAILURE() << "name of bytes" << hex;
    // Ten reports are enough to show a pattern; a broken conversion could otherwise print one for
    // nearly each name.
    if (++failures == 10) break;
  }
}

// These are UTF-16 strings that PathToUtf16 gives for no byte name, so turning them into bytes
// would break the one-to-one mapping.
struct RefusedPathCase {
  const char* name;
  std::u16string utf16;
};

class RefusedPathTest : public ::testing::TestWithParam<RefusedPathCase> {};

TEST_P(RefusedPathTest, NamesNoBytes) {
  const RefusedPathCase& c = GetParam();
  const Utf16String units = Units(c.utf16);
  // A refusal must also clear the output, so a caller that ignores the return value is not left
  // with an earlier name.
  std::string bytes = "stale";
  EXPECT_FALSE(Utf16ToPath(units.data(), units.size(), bytes));
  EXPECT_EQ(bytes, "");
}

// Escapes stand for bytes 80 to FF alone, so DC2F, which would bring in a slash, is refused like
// any stray surrogate. Escapes that together spell valid UTF-8 are refused too: DCC3 DCA9 would
// give C3 A9, which converts to U+00E9, and two different strings would then name one file.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPathTest,
    ::testing::Values(RefusedPathCase{"LoneHighSurrogate", u"a\xD83Cz"},
                      RefusedPathCase{"LoneHighSurrogateAtEnd", u"ab\xDBFF"},
                      RefusedPathCase{"LowSurrogateBelowTheEscapes", u"\xDC7F"},
                      RefusedPathCase{"EscapeOfAnAsciiByte", u"a\xDC2Fz"},
                      RefusedPathCase{"LowSurrogateAboveTheEscapes", u"\xDD00"},
                      RefusedPathCase{"HighestLowSurrogate", u"\xDFFF"},
                      RefusedPathCase{"EscapesSpellingTwoByteText", u"caf\xDCC3\xDCA9"},
                      RefusedPathCase{"EscapesSpellingThreeByteText", u"\xDCE9\xDC9F\xDCB3"},
                      RefusedPathCase{"EscapesSpellingFourByteText", u"\xDCF0\xDC9F\xDC8E\xDCB5"},
                      RefusedPathCase{"ValidNameThenLoneSurrogate", u"caf\u00E9\xD800"}),
    [](const ::testing::TestParamInfo<RefusedPathCase>& info) {
      return std::string(info.param.name);
    });

struct Utf8CheckCase {
  const char* name;
  std::string text;
  bool valid;
  // For valid text this is the text itself: a repair must not alter what is already well-formed.
  std::string repaired;
};

TEST(Utf8, EachByteOfAnIllFormedSequenceIsReplacedOnItsOwn) {
  const std::string r = "\xEF\xBF\xBD";
  // Repair counts per byte, not per sequence, so the overlong E0 80 80 grows from three bytes to
  // nine and F4 90 80 80 from four to twelve. A U+FFFD already in the text is valid and does not
  // make it count as damaged.
  const Utf8CheckCase cases[] = {
      {"ASCII", "abc", true, "abc"},
      {"two bytes", "\xC3\xA9", true, "\xC3\xA9"},
      {"four bytes", "\xF0\x9F\x8E\xB5", true, "\xF0\x9F\x8E\xB5"},
      {"a replacement character itself", r, true, r},
      {"cut short", "a\xC3", false, "a" + r},
      {"a lone continuation byte", "a\x80z", false, "a" + r + "z"},
      {"overlong", "\xE0\x80\x80", false, r + r + r},
      {"a surrogate", "\xED\xA0\x80", false, r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, r + r + r + r},
      {"0xFF", "x\xFFy", false, "x" + r + "y"},
  };
  for (const Utf8CheckCase& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.name;
    EXPECT_EQ(RepairedUtf8(c.text), c.repaired) << c.name;
  }
}

TEST(Utf16Length, CountsUpToTheTerminator) {
  // A null pointer counts as empty text, so callers may pass an absent string without a check of
  // their own.
  EXPECT_EQ(Utf16Length(nullptr), 0u);
  EXPECT_EQ(Utf16Length(UTF16_TEXT("")), 0u);
  EXPECT_EQ(Utf16Length(UTF16_TEXT("Tessary")), 7u);
}

}  // namespace
