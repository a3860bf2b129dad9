// A Linux file name that is not UTF-8 reaches TagFile as UTF-16 with its odd bytes escaped,
// and TagFile opens, edits and commits that file and no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/unicode.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoByteNames = "Windows names are UTF-16, so no name there is bytes";
// "café.flac" with the é in Latin-1: a name that is not UTF-8.
const std::string kLatin1Name = "caf\xE9.flac";

std::vector<std::string> FolderEntries(const TempDir& dir) {
  std::vector<std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::u8path(dir.Path())))
    entries.push_back(entry.path().filename().u8string());
  return entries;
}

struct NameCase {
  const char* name;
  uint32_t padding;
  std::string title;
  bool throughNewFile;  // the title outgrows the padding
};

class Latin1Name : public ::testing::TestWithParam<NameCase> {};

TEST_P(Latin1Name, OpensEditsAndCommitsTheFileItNames) {
  if (kIsWindows) GTEST_SKIP() << kNoByteNames;
  const NameCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File(kLatin1Name);
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=old", "ARTIST=a"})
                  .Padding(c.padding)
                  .Audio(4096)
                  .WriteTo(path));
  const Bytes before = ReadFileBytes(path);
  const Utf16String widePath = PathToUtf16(path);
  {
    TagFile file;
    ASSERT_TRUE(file.Open(widePath.c_str()));
    EXPECT_EQ(StoreOf(file), (Store{{"ARTIST", "a"}, {"TITLE", "old"}})) << "the file was not read";
    SetText(file, TagIdTitle, c.title);
    ASSERT_TRUE(file.Commit());
  }
  {
    TagFile file;
    ASSERT_TRUE(file.Open(widePath.c_str()));
    EXPECT_EQ(StoreOf(file), (Store{{"ARTIST", "a"}, {"TITLE", c.title}}));
  }
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{kLatin1Name})
      << "the commit wrote under another name or left a file behind";
  const Bytes after = ReadFileBytes(path);
  EXPECT_EQ(after.size() != before.size(), c.throughNewFile) << "the commit took the other path";
  EXPECT_TRUE(AudioRegion(after) == AudioRegion(before));

  if (!RunTool("metaflac --version")) GTEST_SKIP() << "metaflac is not available here";
  std::string shown;
  ASSERT_TRUE(RunTool("metaflac --show-tag=TITLE \"" + path + "\"", &shown)) << shown;
  EXPECT_EQ(shown, "TITLE=" + c.title + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commits, Latin1Name,
    ::testing::Values(NameCase{"InPlace", 4096, "new", false},
                      NameCase{"ThroughNewFile", 16, std::string(600, 'n'), true}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Escapes that spell "é" in UTF-8 are not a second name for "café.flac": such a path is
// refused rather than read as the file.
TEST(EscapedPath, SpellingUtf8NamesNoFile) {
  if (kIsWindows) GTEST_SKIP() << kNoByteNames;
  TempDir dir;
  const std::string path = dir.File("caf\xC3\xA9.flac");
  ASSERT_TRUE(FlacFixture().Comments({"TITLE=real"}).Padding(64).Audio(4096).WriteTo(path));
  Utf16String escaped = PathToUtf16(dir.File("caf"));
  escaped += {static_cast<Utf16Char>(0xDCC3), static_cast<Utf16Char>(0xDCA9)};
  escaped += UTF16_TEXT(".flac");
  TagFile file;
  EXPECT_FALSE(file.Open(escaped.c_str())) << "the escaped spelling opened the UTF-8 name";
  EXPECT_EQ(file.LastFailure().reason, TagReasonNotFound);
  EXPECT_TRUE(file.Comments().Empty());
  const char16_t title[] = {u's'};
  EXPECT_EQ(file.SetTag(TagIdTitle, TagValueKindText, title, sizeof title), TagResultFailed);
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"caf\xC3\xA9.flac"});
}

}  // namespace
