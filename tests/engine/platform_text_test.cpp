// The UTF-8/UTF-16 conversions the engine relies on behave the same on both systems.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, ConvertsAsTheSystemConverterDoes) {
  const Utf8Case& c = GetParam();
  const Utf16String got = Utf8ToUtf16(c.utf8.data(), c.utf8.size());
  // Fatal, because the loop below indexes both strings with one count.
  ASSERT_EQ(got.size(), c.utf16.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // The cast gives both sides one type, whatever unit type `Utf16String` holds.
    EXPECT_EQ(static_cast<char16_t>(got[i]), c.utf16[i]) << "unit " << i;
  }
}

// The rows fix how many replacements bad input gives: a sequence cut off at the end yields one
// U+FFFD for its two bytes, while the overlong pair 0xC0 0xAF yields one for each byte.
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
  // Decoded without a check, these three bytes would give the high surrogate 0xD800.
  const std::string surrogate = "\xED\xA0\x80";
  const Utf16String got = Utf8ToUtf16(surrogate.data(), surrogate.size());
  // An empty result would let the loop pass without checking anything.
  ASSERT_FALSE(got.empty());
  for (Utf16Char unit : got) EXPECT_EQ(static_cast<char16_t>(unit), u'\uFFFD');
}

struct Utf16Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
  // False when the units hold an unpaired surrogate. `Utf16ToUtf8` still gives `utf8` with U+FFFD
  // in its place, while `Utf16ToUtf8Exact` reports failure.
  bool exact;
};

class Utf16ToUtf8Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8Test, ConvertsAndFlagsUnpairedSurrogates) {
  const Utf16Case& c = GetParam();
  const Utf16String units(c.utf16.begin(), c.utf16.end());
  EXPECT_EQ(Utf16ToUtf8(units.data(), units.size()), c.utf8);
  std::string exact;
  EXPECT_EQ(Utf16ToUtf8Exact(units.data(), units.size(), exact), c.exact);
  // On failure the output string is not compared, so nothing here fixes what it holds.
  if (c.exact) {
    EXPECT_EQ(exact, c.utf8);
  }
}

// The NUL row gives an explicit length of 3 on both sides, as a bare literal would end at the NUL
// and compare only "a".
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ToUtf8Test,
    ::testing::Values(
        Utf16Case{"Empty", u"", "", true},
        Utf16Case{"Accented", u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9", true},
        Utf16Case{"OutsideBmp", u"\U0001F3B5", "\xF0\x9F\x8E\xB5", true},
        Utf16Case{"LoneHighSurrogate", std::u16string(1, u'\xD83C') + u"x", "\xEF\xBF\xBDx", false},
        Utf16Case{"LoneLowSurrogate", std::u16string(1, u'\xDFB5'), "\xEF\xBF\xBD", false},
        Utf16Case{"EmbeddedNulIsKept", std::u16string(u"a\0b", 3), std::string("a\0b", 3), true}),
    [](const ::testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

TEST(Utf16Length, CountsUpToTheTerminator) {
  // Null counts as length 0 instead of being read.
  EXPECT_EQ(Utf16Length(nullptr), 0u);
  EXPECT_EQ(Utf16Length(UTF16_TEXT("")), 0u);
  EXPECT_EQ(Utf16Length(UTF16_TEXT("Tessary")), 7u);
}

}  // namespace
