// Letter case of ASCII only: A-Z and a-z fold into each other, and no other byte moves, so
// that UTF-8 names and the neighbours of the letters in the ASCII table keep their identity.
#include "core/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Ascii, OnlyTheTwentySixLettersFold) {
  EXPECT_EQ(AsciiLowercase("AZaz09"), "azaz09");
  EXPECT_EQ(AsciiUppercase("AZaz09"), "AZAZ09");
  // The bytes just outside the letters, 32 apart as the letters are.
  for (const char c : {'@', '[', '`', '{', '^', '_', '~', '\0'}) {
    EXPECT_EQ(AsciiLower(c), c) << int{c};
    EXPECT_EQ(AsciiUpper(c), c) << int{c};
  }
}

TEST(Ascii, BytesAboveTheAsciiRangeNeverFold) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char c = static_cast<char>(byte);
    EXPECT_EQ(AsciiLower(c), c) << "byte " << byte;
    EXPECT_EQ(AsciiUpper(c), c) << "byte " << byte;
  }
  // "Étude" in UTF-8 keeps its É; only the ASCII letters change.
  EXPECT_EQ(AsciiUppercase("\xC3\x89tude"), "\xC3\x89TUDE");
  EXPECT_EQ(AsciiLowercase("\xC3\x89TUDE"), "\xC3\x89tude");
}

struct SameCase {
  const char* description;
  std::string a;
  std::string b;
  bool same;
};

const SameCase kSameCases[] = {
    {"letters in either case", "ReplayGain_Track_Gain", "REPLAYGAIN_TRACK_GAIN", true},
    {"empty and empty", "", "", true},
    {"one byte longer", "TITLE", "TITLEX", false},
    {"a NUL at the end counts", std::string("TITLE", 5), std::string("TITLE\0", 6), false},
    {"brackets are not letters", "A[", "a{", false},
    {"@ and ` are not letters", "@", "`", false},
    {"e-acute and E-acute in UTF-8 differ", "\xC3\xA9", "\xC3\x89", false},
    {"the same UTF-8 bytes", "caf\xC3\xA9", "CAF\xC3\xA9", true},
};

TEST(Ascii, EqualIgnoringCaseFoldsLettersOnly) {
  for (const SameCase& c : kSameCases) {
    EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.same) << c.description;
    EXPECT_EQ(EqualIgnoringAsciiCase(c.b, c.a), c.same) << c.description << ", swapped";
  }
}

}  // namespace
