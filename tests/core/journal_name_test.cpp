// Where a file's journal is named: beside it, after its full name while that keeps to the
// file system's limit of 255, else after a hash of the canonical path.
#include "core/journal_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Utf16String kSuffix = Utf16FromUtf8(".metadata_edit");

Utf16String Repeated(const std::string& utf8, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += utf8;
  return Utf16FromUtf8(text);
}

struct NameCase {
  const char* description;
  Utf16String folder;  // ends with its separator
  Utf16String name;
  NameMeasure measure;
  bool fullName;  // the journal is named "<name>.metadata_edit"
};

// 241 bytes of name leave room for the 14 of the suffix.
const NameCase kNameCases[] = {
    {"short ASCII name", Utf16FromUtf8("/music/"), Utf16FromUtf8("a.flac"), NameMeasure::kUtf8Bytes,
     true},
    {"ASCII name at the limit", Utf16FromUtf8("/m/"), Repeated("a", 241), NameMeasure::kUtf8Bytes,
     true},
    {"ASCII name one past the limit", Utf16FromUtf8("/m/"), Repeated("a", 242),
     NameMeasure::kUtf8Bytes, false},
    {"two-byte letters at the limit in bytes", Utf16FromUtf8("/m/"),
     Repeated("\xC3\xA9", 120) + Utf16FromUtf8("a"), NameMeasure::kUtf8Bytes, true},
    {"two-byte letters past the limit in bytes", Utf16FromUtf8("/m/"), Repeated("\xC3\xA9", 121),
     NameMeasure::kUtf8Bytes, false},
    {"the same letters counted as UTF-16 units", Utf16FromUtf8("C:\\m\\"),
     Repeated("\xC3\xA9", 121), NameMeasure::kUtf16Units, true},
    {"three-byte letters just inside the quick bound", Utf16FromUtf8("/m/"),
     Repeated("\xE9\x9F\xB3", 71), NameMeasure::kUtf8Bytes, true},
    {"three-byte letters past the limit", Utf16FromUtf8("/m/"), Repeated("\xE9\x9F\xB3", 81),
     NameMeasure::kUtf8Bytes, false},
    {"surrogate pairs at the limit (4 bytes for 2 units)", Utf16FromUtf8("/m/"),
     Repeated("\xF0\x9F\x8E\xB5", 60) + Utf16FromUtf8("a"), NameMeasure::kUtf8Bytes, true},
    {"surrogate pairs past the limit", Utf16FromUtf8("/m/"),
     Repeated("\xF0\x9F\x8E\xB5", 60) + Utf16FromUtf8("ab"), NameMeasure::kUtf8Bytes, false},
    {"UTF-16 units past the limit", Utf16FromUtf8("C:\\m\\"), Repeated("a", 242),
     NameMeasure::kUtf16Units, false},
};

TEST(JournalPathFor, FullNameWhileItKeepsToTheLimitElseAHashInTheSameFolder) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.description);
    const Utf16String journal = JournalPathFor(c.folder + c.name, c.measure);
    if (c.fullName) {
      EXPECT_EQ(journal, c.folder + c.name + kSuffix);
      continue;
    }
    const Utf16String prefix = c.folder + Utf16FromUtf8(".tessary-");
    ASSERT_EQ(journal.size(), prefix.size() + 16 + kSuffix.size());
    EXPECT_EQ(journal.substr(0, prefix.size()), prefix);
    EXPECT_EQ(journal.substr(journal.size() - kSuffix.size()), kSuffix);
    for (size_t i = prefix.size(); i < prefix.size() + 16; ++i) {
      EXPECT_TRUE((journal[i] >= u'0' && journal[i] <= u'9') ||
                  (journal[i] >= u'a' && journal[i] <= u'f'))
          << "unit " << i;
    }
  }
}

TEST(JournalPathFor, LongNamesOfOneFolderGetDistinctShortForms) {
  const Utf16String folder = Utf16FromUtf8("/m/");
  const Utf16String a = JournalPathFor(folder + Repeated("a", 300), NameMeasure::kUtf8Bytes);
  const Utf16String b = JournalPathFor(folder + Repeated("a", 301), NameMeasure::kUtf8Bytes);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, JournalPathFor(folder + Repeated("a", 300), NameMeasure::kUtf8Bytes));
}

TEST(JournalPathFor, BackslashSeparatesOnlyWhenCountedInUtf16Units) {
  const Utf16String path = Utf16FromUtf8("/m/x\\") + Repeated("a", 240);
  // Under byte counting the backslash is part of a 245-byte name, which does not fit.
  EXPECT_NE(JournalPathFor(path, NameMeasure::kUtf8Bytes), path + kSuffix);
  EXPECT_EQ(JournalPathFor(path, NameMeasure::kUtf16Units), path + kSuffix);
}

// A journal left by an earlier run is found by its name alone: the short forms are those that
// run gave.
TEST(JournalPathFor, ShortFormsAreThoseEarlierBuildsGave) {
  const Utf16String bytesPath = Utf16FromUtf8("/music/" + std::string(300, 'a') + ".flac");
  EXPECT_EQ(JournalPathFor(bytesPath, NameMeasure::kUtf8Bytes),
            Utf16FromUtf8("/music/.tessary-7b016449d74266e2.metadata_edit"));
  const Utf16String unitsPath =
      Utf16FromUtf8("C:\\M\\" + std::string(250, 'b') + "\xC3\xA9\xF0\x9F\x8E\xB5.flac");
  EXPECT_EQ(JournalPathFor(unitsPath, NameMeasure::kUtf16Units),
            Utf16FromUtf8("C:\\M\\.tessary-5f48f24e35deddf2.metadata_edit"));
}

}  // namespace
