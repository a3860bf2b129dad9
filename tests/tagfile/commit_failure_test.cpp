// Commits that cannot bring the file up to date: each must report false, keep the changes
// pending, leave the file as it was (or its journal complete, to be finished later), and a
// retry once the cause is gone must write the changes. The faults are real ones: permissions,
// a vanished file, a full file system, a file size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/fault_conditions.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/journal_path.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

// True when the file holds the new title over exactly the original audio, cleanly decoded.
bool HoldsTitle(const std::string& path, const std::string& title, const Bytes& original) {
  const Bytes now = ReadFileBytes(path);
  return ParseLayout(now).valid &&
         CommentEntries(now) == std::vector<std::string>{"TITLE=" + title} &&
         AudioRegion(now) == AudioRegion(original) && DecodesWithMatchingMd5(path);
}

// The checks below give a verdict rather than assert, so that a child process (whose
// assertions would go unseen) can send it back: empty when every check held, else the first
// that failed.
#define CHECK_OR_RETURN(condition)                                     \
  do {                                                                 \
    if (!(condition)) return std::string("check failed: " #condition); \
  } while (false)

#define VERDICT_OR_RETURN(verdict)        \
  do {                                    \
    const std::string failed = (verdict); \
    if (!failed.empty()) return failed;   \
  } while (false)

// A commit that could not bring the file up to date: reported, the change still pending, the
// file as it was and no journal left beside it.
std::string AfterRefusedCommit(bool committed, const TagFile& file, const std::string& path,
                               const Bytes& original) {
  CHECK_OR_RETURN(!committed);
  CHECK_OR_RETURN(file.Dirty());
  CHECK_OR_RETURN(ReadFileBytes(path) == original);
  CHECK_OR_RETURN(!Exists(JournalName(path)));
  return "";
}

// The retry once the cause is gone: the pending title written over the same audio, nothing
// left pending, no journal left beside the file.
std::string AfterWritingCommit(bool committed, const TagFile& file, const std::string& path,
                               const std::string& title, const Bytes& original) {
  CHECK_OR_RETURN(committed);
  CHECK_OR_RETURN(!file.Dirty());
  CHECK_OR_RETURN(HoldsTitle(path, title, original));
  CHECK_OR_RETURN(!Exists(JournalName(path)));
  return "";
}

// Empty when `forbidden` fails for an identity that permission bits bind, so that a commit
// run as it meets the same refusal; otherwise why the fault cannot be set up here.
std::string PermissionFault(const std::function<bool()>& forbidden, const std::string& what) {
  bool allowed = true;
  if (!RunPermissionBound([&] { allowed = forbidden(); })) {
    return "no identity here that permissions bind";
  }
  return allowed ? what + " here" : "";
}

// The faults that need a file system that fills up or a file size limit run in a child
// process, which alone sees its small private tmpfs and its limits. Its verdict is empty when
// every check held, a skip when the fault could not be set up there, else the failure.
void ExpectCleanVerdict(const std::string& verdict) {
  if (IsSkipVerdict(verdict)) GTEST_SKIP() << verdict;
  EXPECT_EQ(verdict, "");
}

class CommitFailure : public ::testing::Test {
 protected:
  void Write(const FlacFixture& fixture, const std::string& path) {
    ASSERT_TRUE(fixture.WriteTo(path));
    original_ = ReadFileBytes(path);
  }
  void Open(const std::string& path) { file_.Open(Utf16FromUtf8(path).c_str()); }

  TempDir dir_;
  Bytes original_;
  TagFile file_;
};

TEST_F(CommitFailure, ChangeBeforeAnyOpenIsNotReportedAsWritten) {
  SetText(file_, TagIdTitle, "orphan");
  EXPECT_FALSE(file_.Commit());
  EXPECT_TRUE(file_.Dirty());
  EXPECT_FALSE(file_.Commit());
  EXPECT_TRUE(file_.Dirty());
}

TEST_F(CommitFailure, FileDeletedBeforeCommitKeepsChangesForRetry) {
  const std::string path = dir_.File("gone.flac");
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096), path);
  Open(path);
  SetText(file_, TagIdTitle, "kept");
  // Moved away and back: a new file at the name would be another file, which no commit writes.
  const fs::path away = fs::u8path(path + ".away");
  fs::rename(fs::u8path(path), away);

  EXPECT_FALSE(file_.Commit());
  EXPECT_TRUE(file_.Dirty());
  EXPECT_FALSE(Exists(path)) << "the commit created the file it could not find";
  EXPECT_FALSE(Exists(JournalName(path)));

  fs::rename(away, fs::u8path(path));
  EXPECT_EQ(AfterWritingCommit(file_.Commit(), file_, path, "kept", original_), "");
}

TEST_F(CommitFailure, ReadOnlyFileIsLeftAsItWas) {
  const std::string path = dir_.File("locked.flac");
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096), path);
  Open(path);
  SetText(file_, TagIdTitle, "b");
  fs::permissions(fs::u8path(path),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string fault = PermissionFault(
      [&] { return SystemFileSystem().Open(Utf16FromUtf8(path), OpenMode::kUpdate) != nullptr; },
      "a read-only file can be opened for update");
  if (!fault.empty()) GTEST_SKIP() << fault;

  bool committed = true;
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_EQ(AfterRefusedCommit(committed, file_, path, original_), "");

  // The retry needs the file writable and, for the journal beside it, the folder too.
  fs::permissions(fs::u8path(path), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
  fs::permissions(fs::u8path(path).parent_path(), fs::perms::all);
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_EQ(AfterWritingCommit(committed, file_, path, "b", original_), "");
}

// Every write goes through the journal beside the file, in place or not.
TEST_F(CommitFailure, FolderWhereNoJournalCanBeMadeLeavesFileAsItWas) {
  const std::string folder = dir_.File("shut");
  ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));
  const std::string path = folder + "/song.flac";
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096), path);
  fs::permissions(fs::u8path(path), fs::perms::all);
  Open(path);
  SetText(file_, TagIdTitle, "fits");
  fs::permissions(fs::u8path(folder), fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  const Utf16String probe = Utf16FromUtf8(folder + "/probe");
  const std::string fault = PermissionFault(
      [&] {
        const bool created = SystemFileSystem().Open(probe, OpenMode::kCreateNew) != nullptr;
        if (created) SystemFileSystem().Remove(probe);
        return created;
      },
      "files can be created in a read-only directory");
  if (!fault.empty()) GTEST_SKIP() << fault;

  bool committed = true;
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_EQ(AfterRefusedCommit(committed, file_, path, original_), "");

  fs::permissions(fs::u8path(folder), fs::perms::all);
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_EQ(AfterWritingCommit(committed, file_, path, "fits", original_), "");
}

// The journal is written on a roomy disk, but the edited file (reached through a link) lies
// on a full one: writing the journal into it fails halfway. The journal is then the only
// complete copy; it must stay through every retry, and the first one with room finishes it.
// Room for the journal but not for the file's growth: the space is reserved before the file
// changes, so the commit fails with the file byte for byte as it was and no journal left, and
// goes through once there is room.
TEST_F(CommitFailure, GrowthWithoutRoomIsRefusedBeforeTheFileChanges) {
  const std::string small = dir_.File("small");
  ASSERT_TRUE(fs::create_directory(fs::u8path(small)));
  const std::string path = dir_.File("song.flac");
  const std::string real = small + "/real.flac";
  const std::string title(64 * 1024, 'T');
  const FlacFixture fixture = FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(20000);
  // The same edit on a roomy folder tells how large the new file is.
  const std::string trial = dir_.File("trial.flac");
  ASSERT_TRUE(fixture.WriteTo(trial));
  {
    TagFile file;
    ASSERT_TRUE(file.Open(Utf16FromUtf8(trial).c_str()));
    ASSERT_EQ(PutText(file, TagIdTitle, title), TagResultOk);
    ASSERT_TRUE(file.Commit());
  }
  const int64_t newSize = static_cast<int64_t>(ReadFileBytes(trial).size());
  ExpectCleanVerdict(RunInChild([&]() -> std::string {
    const std::string mounted = MountSmallFileSystem(small, 1 << 20);
    if (!mounted.empty()) return mounted;
    CHECK_OR_RETURN(fixture.WriteTo(real));
    const Bytes original = ReadFileBytes(real);
    const int64_t growth = newSize - static_cast<int64_t>(original.size());
    CHECK_OR_RETURN(growth > 64 * 1024);
    std::error_code error;
    fs::create_symlink(fs::u8path(real), fs::u8path(path), error);
    CHECK_OR_RETURN(!error);
    TagFile file;
    CHECK_OR_RETURN(file.Open(Utf16FromUtf8(path).c_str()));
    CHECK_OR_RETURN(PutText(file, TagIdTitle, title) == TagResultOk);
    // Room for the journal (the new file, a table and a header) and half the growth.
    CHECK_OR_RETURN(FillFileSystem(small + "/filler"));
    const std::string filler = small + "/filler";
    const auto filled = static_cast<int64_t>(fs::file_size(fs::u8path(filler)));
    const int64_t room = newSize + newSize / 200 + 3 * 4096 + growth / 2;
    CHECK_OR_RETURN(filled > room);
    fs::resize_file(fs::u8path(filler), static_cast<uintmax_t>(filled - room));

    CHECK_OR_RETURN(!file.Commit());
    CHECK_OR_RETURN(file.LastFailure().reason == TagReasonNoSpace);
    CHECK_OR_RETURN(file.Dirty());
    CHECK_OR_RETURN(ReadFileBytes(real) == original);
    CHECK_OR_RETURN(!Exists(real + ".metadata_edit"));
    TagFile other;
    CHECK_OR_RETURN(other.Open(Utf16FromUtf8(path).c_str()));

    fs::remove(fs::u8path(filler));
    CHECK_OR_RETURN(file.Commit());
    CHECK_OR_RETURN(file.LastCommitOutcome() == TagCommitRewritten);
    CHECK_OR_RETURN(HoldsTitle(real, title, original));
    CHECK_OR_RETURN(!Exists(real + ".metadata_edit"));
    return "";
  }));
}

TEST_F(CommitFailure, JournalThatCannotBeWrittenIsRemovedAndFileKept) {
  const std::string small = dir_.File("small");
  ASSERT_TRUE(fs::create_directory(fs::u8path(small)));
  const std::string path = small + "/song.flac";
  const std::string title(64 * 1024, 'W');
  ExpectCleanVerdict(RunInChild([&]() -> std::string {
    const std::string mounted = MountSmallFileSystem(small, 1 << 20);
    if (!mounted.empty()) return mounted;
    CHECK_OR_RETURN(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(20000).WriteTo(path));
    const Bytes original = ReadFileBytes(path);
    TagFile file;
    file.Open(Utf16FromUtf8(path).c_str());
    CHECK_OR_RETURN(PutText(file, TagIdTitle, title) == TagResultOk);
    CHECK_OR_RETURN(FillFileSystem(small + "/filler"));

    VERDICT_OR_RETURN(AfterRefusedCommit(file.Commit(), file, path, original));

    fs::remove(fs::u8path(small + "/filler"));
    return AfterWritingCommit(file.Commit(), file, path, title, original);
  }));
}

// A file size limit just past STREAMINFO makes every write past it fail, the journal's first.
TEST_F(CommitFailure, InPlaceWriteThatFailsIsReportedAndRetried) {
  const std::string path = dir_.File("limited.flac");
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096), path);
  const Bytes original = original_;
  ExpectCleanVerdict(RunInChild([&]() -> std::string {
    TagFile file;
    file.Open(Utf16FromUtf8(path).c_str());
    CHECK_OR_RETURN(PutText(file, TagIdTitle, "b") == TagResultOk);
    constexpr uint64_t kStreamInfoEnd = 4 + 4 + 34;  // "fLaC" and STREAMINFO, which stay the same
    FileSizeLimit limit;
    const std::string lowered = limit.Lower(kStreamInfoEnd);
    if (!lowered.empty()) return lowered;

    VERDICT_OR_RETURN(AfterRefusedCommit(file.Commit(), file, path, original));

    CHECK_OR_RETURN(limit.Restore());
    return AfterWritingCommit(file.Commit(), file, path, "b", original);
  }));
}

}  // namespace

namespace {

// Another writer that holds the file past the wait: open and commit say so, the edits stay
// pending, and both go through once it lets go.
TEST(FileLock, HeldByAnotherWriterTheCallsFailTruthfully) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096).WriteTo(path));
  const Bytes original = ReadFileBytes(path);
  TagFile file;
  ASSERT_TRUE(file.Open(dir.WidePath("song.flac").c_str()));
  SetText(file, TagIdTitle, "b");
  {
    std::unique_ptr<FileHandle> other =
        SystemFileSystem().Open(dir.WidePath("song.flac"), OpenMode::kRead);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->Lock(true, true), LockResult::kLocked);
    EXPECT_FALSE(file.Commit());
    EXPECT_TRUE(file.Dirty());
    EXPECT_TRUE(ReadFileBytes(path) == original);
    TagFile reader;
    EXPECT_FALSE(reader.Open(dir.WidePath("song.flac").c_str()));
  }
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(CommentEntries(ReadFileBytes(path)), std::vector<std::string>{"TITLE=b"});
  TagFile reader;
  EXPECT_TRUE(reader.Open(dir.WidePath("song.flac").c_str()));
  EXPECT_EQ(*reader.Comments().Find("TITLE"), "b");
}

}  // namespace
