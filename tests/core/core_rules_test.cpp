// The rules in core/ that the plug-in, the registration stand-in and the host all read by:
// GUID text and registry rows (decimal numbers, UTF-8 and the tag table have their own files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/guid_text.h"
#include "core/registry_row.h"

namespace {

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

}  // namespace
