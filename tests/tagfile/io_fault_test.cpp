// Fault injection over every file operation: for each kind (open, read, write, seek, sync,
// lock, ...) and every N, the N-th operation of that kind fails during a load, an edit and a
// commit. Whatever failed, the commit's result is the truth, and once the next open (by a
// fresh TagFile on the real file system) has run, the file is the old one or the new one,
// whole, with its audio intact and nothing left beside it.
#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "failing_file_system.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

struct FaultPath {
  const char* name;
  FlacFixture layout;
  std::string title;  // fits the padding, or makes the file be rewritten
};

std::ostream& operator<<(std::ostream& out, const FaultPath& c) {
  return out << c.name;
}

using Comments = std::vector<std::string>;

class IoFault : public ::testing::TestWithParam<FaultPath> {};

TEST_P(IoFault, EveryFailedOperationLeavesTheFileOldOrNew) {
  const FaultPath& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(c.layout.WriteTo(path));
  const Bytes original = ReadFileBytes(path);
  const Comments oldComments = CommentEntries(original);
  const Comments newComments = {"TITLE=" + c.title, "ARTIST=a"};
  const Bytes newCover = PngImage(12, 12);
  int faults = 0;

  for (const auto& [kind, kindName] : AllFileOperations()) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(kindName + " " + std::to_string(n) + " fails");
      ASSERT_LT(n, 10000) << "the operations never end";
      ASSERT_TRUE(WriteFileBytes(path, original));
      FailingFileSystem files;
      files.FailNth(kind, n);
      bool committed = false;
      {
        TagFile file(files);
        // A load cut short holds no file: the edits are refused and nothing is written.
        if (file.Open(dir.WidePath("song.flac").c_str())) {
          SetText(file, TagIdTitle, c.title);
          SetCover(file, newCover);
          committed = file.Commit();
        } else {
          EXPECT_TRUE(files.Failed()) << "an open failed without a fault";
          EXPECT_NE(file.LastFailure().reason, TagReasonNone);
          committed = file.Commit();
          EXPECT_FALSE(committed);
        }
        if (!committed) {
          EXPECT_NE(file.LastFailure().reason, TagReasonNone);
        }
        if (!files.Failed()) {
          EXPECT_TRUE(committed) << "a commit failed without a fault";
        }
      }
      const bool faulted = files.Failed();
      faults += faulted ? 1 : 0;

      // The next open, by a fresh TagFile, finishes or clears whatever the commit left.
      TagFile next;
      ASSERT_TRUE(next.Open(dir.WidePath("song.flac").c_str()))
          << "reason " << next.LastFailure().reason;
      const Bytes now = ReadFileBytes(path);
      const Comments comments = CommentEntries(now);
      const bool isOld = now == original;
      const bool isNew = comments == newComments && FrontCover(now).data == newCover;
      EXPECT_TRUE(isOld || isNew) << "neither old nor new: " << Describe(ParseLayout(now).blocks);
      if (committed) {
        EXPECT_TRUE(isNew) << "reported written, but the file is not new";
      }
      EXPECT_TRUE(AudioRegion(now) == AudioRegion(original)) << "audio bytes differ";
      EXPECT_TRUE(DecodesWithMatchingMd5(path));
      EXPECT_FALSE(fs::exists(fs::u8path(JournalName(path)))) << "the journal is left behind";
      if (!faulted) break;
    }
  }
  EXPECT_GT(faults, 20) << "hardly any operation was failed";
  std::printf("%s: %d faults over %zu kinds of file operation\n", c.name, faults,
              AllFileOperations().size());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, IoFault,
    ::testing::Values(
        FaultPath{"InPlace",
                  FlacFixture().Comments({"TITLE=old", "ARTIST=a"}).Padding(4000).Audio(8192),
                  "new"},
        FaultPath{"Rewrite", FlacFixture().Comments({"TITLE=old", "ARTIST=a"}).Audio(8192),
                  std::string(500, 'n')}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
