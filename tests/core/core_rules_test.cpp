// The rules in core/ that the plug-in, the registration stand-in and the host all read by:
// decimal numbers, UTF-8 checks, GUID text, registry rows and the tag table's names.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "core/guid_text.h"
#include "core/registry_row.h"
#include "core/tag_table.h"
#include "core/unicode.h"

namespace {

struct UnsignedCase {
  const char* text;
  uint64_t largest;
  bool parsed;
  uint64_t value;
};

TEST(Decimal, UnsignedTakesDigitsOnlyUpToTheLimit) {
  const UnsignedCase cases[] = {
      {"0", 10, true, 0},
      {"007", 10, true, 7},
      {"10", 10, true, 10},
      {"11", 10, false, 0},
      {"4294967295", UINT32_MAX, true, UINT32_MAX},
      {"4294967296", UINT32_MAX, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"", UINT64_MAX, false, 0},
      {"1a", UINT64_MAX, false, 0},
      {" 1", UINT64_MAX, false, 0},
      {"+1", UINT64_MAX, false, 0},
      {"-1", UINT64_MAX, false, 0},
  };
  for (const UnsignedCase& c : cases) {
    uint64_t value = 12345;
    EXPECT_EQ(ParseDecimal(c.text, c.largest, value), c.parsed) << '"' << c.text << '"';
    EXPECT_EQ(value, c.parsed ? c.value : 12345) << '"' << c.text << '"';
  }
}

struct SignedCase {
  const char* text;
  int64_t smallest;
  int64_t largest;
  bool parsed;
  int64_t value;
};

TEST(Decimal, SignedTakesOneSignAndHoldsBothLimits) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  const SignedCase cases[] = {
      {"-2147483648", INT32_MIN, INT32_MAX, true, INT32_MIN},
      {"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
      {"+5", INT32_MIN, INT32_MAX, true, 5},
      {"-0", INT32_MIN, INT32_MAX, true, 0},
      {"2147483648", INT32_MIN, INT32_MAX, false, 0},
      {"-2147483649", INT32_MIN, INT32_MAX, false, 0},
      {"-9223372036854775808", kMin64, kMax64, true, kMin64},
      {"9223372036854775807", kMin64, kMax64, true, kMax64},
      {"9223372036854775808", kMin64, kMax64, false, 0},
      {"-9223372036854775809", kMin64, kMax64, false, 0},
      {"", kMin64, kMax64, false, 0},
      {"-", kMin64, kMax64, false, 0},
      {"--1", kMin64, kMax64, false, 0},
      {"1-", kMin64, kMax64, false, 0},
      {" 1", kMin64, kMax64, false, 0},
  };
  for (const SignedCase& c : cases) {
    int64_t value = 12345;
    EXPECT_EQ(ParseSignedDecimal(c.text, c.smallest, c.largest, value), c.parsed)
        << '"' << c.text << '"';
    EXPECT_EQ(value, c.parsed ? c.value : 12345) << '"' << c.text << '"';
  }
}

struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
  std::string repaired;
};

TEST(Utf8, EachByteOfAnIllFormedSequenceIsReplacedOnItsOwn) {
  const std::string r = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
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
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.name;
    EXPECT_EQ(RepairedUtf8(c.text), c.repaired) << c.name;
  }
}

TEST(GuidText, RegistryFormReadsBackInEitherCase) {
  const GUID guid = {0x61E46736, 0x3026, 0x4E8D, {0x99, 0x04, 0xDA, 0x38, 0x32, 0xA5, 0x78, 0x3A}};
  const std::string text = GuidToRegistryText(guid);
  EXPECT_EQ(text, "{61E46736-3026-4E8D-9904-DA3832A5783A}");
  for (const std::string& form : {text, std::string("{61e46736-3026-4e8d-9904-da3832a5783a}")}) {
    GUID read{};
    ASSERT_TRUE(ParseGuid(form, read)) << form;
    EXPECT_EQ(GuidToRegistryText(read), text);
  }
  const char* refused[] = {
      "61E46736-3026-4E8D-9904-DA3832A5783A",     // no braces
      "{61E46736-3026-4E8D-9904-DA3832A5783}",    // a digit short
      "{61E46736-3026-4E8D-9904-DA3832A5783AA}",  // a digit over
      "{61E46736+3026-4E8D-9904-DA3832A5783A}",   // not a hyphen
      "{61E4673G-3026-4E8D-9904-DA3832A5783A}",   // not hexadecimal
      "",
  };
  for (const char* form : refused) {
    GUID read{};
    EXPECT_FALSE(ParseGuid(form, read)) << form;
  }
}

TEST(RegistryRow, FourTabbedFieldsMakeARowAndAnythingElseIsNone) {
  RegistryRow row;
  ASSERT_TRUE(ParseRegistryRow("{C}\tName\tCategory\t/path/to/module", row));
  EXPECT_EQ(row.clsid, "{C}");
  EXPECT_EQ(row.displayName, "Name");
  EXPECT_EQ(row.category, "Category");
  EXPECT_EQ(row.modulePath, "/path/to/module");
  EXPECT_EQ(FormatRegistryRow(row), "{C}\tName\tCategory\t/path/to/module\n");
  EXPECT_TRUE(ParseRegistryRow("\t\t\t", row));
  for (const char* line : {"a\tb\tc", "a\tb\tc\td\te", "a line of someone else's", ""}) {
    EXPECT_FALSE(ParseRegistryRow(line, row)) << line;
  }
  const std::vector<std::string> lines = RegistryLines("one\r\ntwo\n\n\r\nthree");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(IsRecordableField("a name with spaces"));
  for (const char* field : {"tab\there", "line\nbreak", "carriage\rreturn"}) {
    EXPECT_FALSE(IsRecordableField(field)) << field;
  }
}

TEST(RegistryRow, ThePathIsTheConfiguredOneElseUnderTheDataFolderElseNone) {
  EXPECT_EQ(RegistryPathFrom("/chosen/registry.txt", "/home/user/.local/share"),
            "/chosen/registry.txt");
  const std::string path = RegistryPathFrom("", "/home/user/.local/share");
  EXPECT_EQ(path.rfind("/home/user/.local/share", 0), 0u) << path;
  EXPECT_NE(path.find("ZQIntrfu"), std::string::npos) << path;
  EXPECT_EQ(path.substr(path.size() - 12), "registry.txt") << path;
  // Without a data folder there is no registry, rather than one relative to wherever we are.
  EXPECT_EQ(RegistryPathFrom("", ""), "");
}

TEST(TagTable, TheHostsNamesAreTheFieldNamesInIdentifierOrderWithTheCoverLast) {
  const std::vector<TagInfo>& tags = KnownTags();
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags.back().id, TagIdCover);
  EXPECT_STREQ(tags.back().name, "COVER");
  EXPECT_EQ(tags.back().tagClass, TagClass::kCover);
  for (size_t i = 0; i + 1 < tags.size(); ++i) {
    EXPECT_EQ(FieldNameForTag(tags[i].id), tags[i].name) << tags[i].name;
    EXPECT_EQ(ClassOfTag(tags[i].id), tags[i].tagClass) << tags[i].name;
    if (i > 0) {
      EXPECT_LT(tags[i - 1].id, tags[i].id) << tags[i].name;
    }
  }
}

}  // namespace
