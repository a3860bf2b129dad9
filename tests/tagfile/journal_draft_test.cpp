// A journal is made as a draft: nothing stands at its name until it is published, whole, a
// publication never replaces what stands at the name, and a draft that is never published
// leaves nothing in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::u8path(dir.Path()))) {
    names.push_back(entry.path().filename().u8string());
  }
  return names;
}

const std::string kBytes = "journal bytes";

std::unique_ptr<FileHandle> WrittenDraft(const TempDir& dir, const std::string& name) {
  std::unique_ptr<FileHandle> draft =
      SystemFileSystem().Open(dir.WidePath(name), OpenMode::kDraft, nullptr);
  if (draft && (draft->Write(kBytes.data(), kBytes.size()) != kBytes.size() || !draft->Sync())) {
    return nullptr;
  }
  return draft;
}

TEST(JournalDraft, AppearsAtItsNameOnlyOncePublishedAndLeavesNothingElse) {
  TempDir dir;
  std::unique_ptr<FileHandle> draft = WrittenDraft(dir, "song.flac.metadata_edit");
  ASSERT_TRUE(draft);
  EXPECT_FALSE(fs::exists(fs::u8path(dir.File("song.flac.metadata_edit"))))
      << "the journal's name stands before the journal is complete";
  ASSERT_TRUE(draft->Publish());
  // Still the handle's file: the journal is read back through it.
  ASSERT_TRUE(draft->Seek(0, SEEK_SET));
  std::string back(kBytes.size(), '\0');
  EXPECT_EQ(draft->Read(&back[0], back.size()), back.size());
  EXPECT_EQ(back, kBytes);
  draft.reset();
  EXPECT_EQ(ReadFileBytes(dir.File("song.flac.metadata_edit")),
            Bytes(kBytes.begin(), kBytes.end()));
  EXPECT_EQ(Names(dir), std::vector<std::string>{"song.flac.metadata_edit"});
}

TEST(JournalDraft, NeverReplacesWhatStandsAtTheName) {
  TempDir dir;
  const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  std::unique_ptr<FileHandle> draft = WrittenDraft(dir, "song.flac.metadata_edit");
  ASSERT_TRUE(draft);
  ASSERT_TRUE(WriteFileBytes(dir.File("song.flac.metadata_edit"), theirs));
  EXPECT_FALSE(draft->Publish());
  draft.reset();
  EXPECT_EQ(ReadFileBytes(dir.File("song.flac.metadata_edit")), theirs);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"song.flac.metadata_edit"});
}

TEST(JournalDraft, DroppedUnpublishedLeavesTheFolderAsItWas) {
  TempDir dir;
  std::unique_ptr<FileHandle> draft = WrittenDraft(dir, "song.flac.metadata_edit");
  ASSERT_TRUE(draft);
  draft.reset();
  EXPECT_TRUE(Names(dir).empty()) << Names(dir).front();
  draft = WrittenDraft(dir, "song.flac.metadata_edit");
  ASSERT_TRUE(draft);
  EXPECT_TRUE(draft->Close());
  EXPECT_TRUE(Names(dir).empty()) << Names(dir).front();
}

// What a process killed while its draft had a temporary name leaves; the next commit of the
// file clears it (and, where every draft has a name, the next open), and leaves names that
// only look alike.
TEST(JournalDraft, ATemporaryNameACrashLeftGoesWithTheNextCommit) {
  TempDir dir;
  ASSERT_TRUE(
      FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096).WriteTo(dir.File("song.flac")));
  const std::string journal = fs::u8path(JournalName(dir.File("song.flac"))).filename().u8string();
  const std::string left = journal + ".draft";
  const std::string alike = journal + ".draft.tmp";
  const Bytes bytes = {'T', 'S', 'S', 'R', 'Y', 'J', '0', '1'};
  ASSERT_TRUE(WriteFileBytes(dir.File(left), bytes));
  ASSERT_TRUE(WriteFileBytes(dir.File(alike), bytes));
  TagFile file;
  ASSERT_TRUE(file.Open(dir.WidePath("song.flac").c_str()));
  SetText(file, TagIdTitle, "b");
  ASSERT_TRUE(file.Commit()) << FailureText(file.LastFailure());
  EXPECT_EQ(CommentEntries(ReadFileBytes(dir.File("song.flac"))),
            std::vector<std::string>{"TITLE=b"});
  EXPECT_FALSE(fs::exists(fs::u8path(dir.File(left)))) << "the leftover draft stays";
  EXPECT_TRUE(fs::exists(fs::u8path(dir.File(alike)))) << "a name that only looks alike went";
}

// What stands at the draft's name and is no leftover of ours, a folder or a link (and what
// it points at), stays through the next commit, which still writes the file.
TEST(JournalDraft, AFolderOrALinkAtTheDraftsNameStays) {
  TempDir dir;
  ASSERT_TRUE(
      FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096).WriteTo(dir.File("song.flac")));
  const std::string journal = fs::u8path(JournalName(dir.File("song.flac"))).filename().u8string();
  const fs::path draft = fs::u8path(dir.File(journal + ".draft"));
  const fs::path target = fs::u8path(dir.File("target.bin"));
  ASSERT_TRUE(WriteFileBytes(target.u8string(), {'x'}));
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a folder");
    if (link && kIsWindows) continue;  // links need a privilege there
    std::error_code made;
    if (link) {
      fs::create_symlink(target, draft, made);
    } else {
      fs::create_directory(draft, made);
    }
    ASSERT_FALSE(made) << made.message();
    TagFile file;
    ASSERT_TRUE(file.Open(dir.WidePath("song.flac").c_str()));
    SetText(file, TagIdTitle, link ? "link" : "folder");
    const bool committed = file.Commit();
    // Where every draft takes the name, the name is in the way; elsewhere the draft has none.
    if (!kIsWindows) {
      ASSERT_TRUE(committed) << FailureText(file.LastFailure());
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(draft))) << "what stood at the draft's name went";
    EXPECT_TRUE(fs::exists(target));
    fs::remove(draft, made);
  }
}

}  // namespace
