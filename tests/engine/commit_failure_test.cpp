// Commits that cannot bring the file up to date: each must report false, keep the changes
// pending, leave the file as it was (or its temporary file complete), and a retry once the
// cause is gone must write the changes. The faults are real ones: permissions, a vanished
// file, a full file system, a file size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault_conditions.h"
#include "platform/files.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/stdio_callbacks.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

const std::string kLongTitle(3000, 'L');

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(fs::u8path(path), error));
}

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
// file as it was and no temporary file left beside it.
std::string AfterRefusedCommit(bool committed, const TagFile& file, const std::string& path,
                               const Bytes& original) {
  CHECK_OR_RETURN(!committed);
  CHECK_OR_RETURN(file.Dirty());
  CHECK_OR_RETURN(ReadFileBytes(path) == original);
  CHECK_OR_RETURN(!Exists(TempFileName(path)));
  return "";
}

// The retry once the cause is gone: the pending title written over the same audio, nothing
// left pending, no temporary file left beside the file.
std::string AfterWritingCommit(bool committed, const TagFile& file, const std::string& path,
                               const std::string& title, const Bytes& original) {
  CHECK_OR_RETURN(committed);
  CHECK_OR_RETURN(!file.Dirty());
  CHECK_OR_RETURN(HoldsTitle(path, title, original));
  CHECK_OR_RETURN(!Exists(TempFileName(path)));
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
  EXPECT_FALSE(file_.Close());
  EXPECT_TRUE(file_.Dirty());
}

TEST_F(CommitFailure, FileDeletedBeforeCommitKeepsChangesForRetry) {
  const std::string path = dir_.File("gone.flac");
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096), path);
  Open(path);
  SetText(file_, TagIdTitle, "kept");
  fs::remove(fs::u8path(path));

  EXPECT_FALSE(file_.Close());
  EXPECT_TRUE(file_.Dirty());
  EXPECT_FALSE(Exists(path)) << "the commit created the file it could not find";
  EXPECT_FALSE(Exists(TempFileName(path)));

  ASSERT_TRUE(WriteFileBytes(path, original_));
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
      [&] { return FileStream(OpenFileStream(Utf16FromUtf8(path).c_str(), "r+b")) != nullptr; },
      "a read-only file can be opened for update");
  if (!fault.empty()) GTEST_SKIP() << fault;

  bool committed = true;
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_EQ(AfterRefusedCommit(committed, file_, path, original_), "");

  fs::permissions(fs::u8path(path), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_EQ(AfterWritingCommit(committed, file_, path, "b", original_), "");
}

TEST_F(CommitFailure, DirectoryWithoutRoomForTempFileLeavesFileAsItWas) {
  const std::string folder = dir_.File("shut");
  ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));
  const std::string path = folder + "/song.flac";
  Write(FlacFixture().Comments({"TITLE=a"}).Audio(4096), path);
  fs::permissions(fs::u8path(path), fs::perms::all);
  Open(path);
  SetText(file_, TagIdTitle, kLongTitle);
  fs::permissions(fs::u8path(folder), fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  const Utf16String probe = Utf16FromUtf8(folder + "/probe");
  const std::string fault = PermissionFault(
      [&] {
        const bool created = FileStream(CreateNewFileStream(probe.c_str())) != nullptr;
        if (created) RemoveFileAt(probe.c_str());
        return created;
      },
      "files can be created in a read-only directory");
  if (!fault.empty()) GTEST_SKIP() << fault;

  bool committed = true;
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_EQ(AfterRefusedCommit(committed, file_, path, original_), "");

  fs::permissions(fs::u8path(folder), fs::perms::all);
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_EQ(AfterWritingCommit(committed, file_, path, kLongTitle, original_), "");
}

// The temporary file is written on a roomy disk, but the edited file (reached through a link)
// lies on a full one: the copy back truncates it and fails halfway. The temporary file is then
// the only complete copy; it must stay, and the retry must finish the copy from it.
TEST_F(CommitFailure, CopyBackThatFailsKeepsTempFileAndRetryFinishesIt) {
  const std::string small = dir_.File("small");
  ASSERT_TRUE(fs::create_directory(fs::u8path(small)));
  const std::string path = dir_.File("song.flac");
  const std::string real = small + "/real.flac";
  const std::string title(64 * 1024, 'T');
  ExpectCleanVerdict(RunInChild([&]() -> std::string {
    const std::string mounted = MountSmallFileSystem(small, 1 << 20);
    if (!mounted.empty()) return mounted;
    const FlacFixture fixture = FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(20000);
    CHECK_OR_RETURN(fixture.WriteTo(real));
    const Bytes original = ReadFileBytes(real);
    std::error_code error;
    fs::create_symlink(fs::u8path(real), fs::u8path(path), error);
    CHECK_OR_RETURN(!error);
    TagFile file;
    file.Open(Utf16FromUtf8(path).c_str());
    CHECK_OR_RETURN(PutText(file, TagIdTitle, title) == TagResultOk);
    CHECK_OR_RETURN(FillFileSystem(small + "/filler"));

    CHECK_OR_RETURN(!file.Commit());
    CHECK_OR_RETURN(file.Dirty());
    CHECK_OR_RETURN(HoldsTitle(TempFileName(path), title, original));
    const Bytes complete = ReadFileBytes(TempFileName(path));
    CHECK_OR_RETURN(ReadFileBytes(real).size() < complete.size());  // really half written

    CHECK_OR_RETURN(!file.Commit());  // still full: the temporary file must survive this too
    CHECK_OR_RETURN(ReadFileBytes(TempFileName(path)) == complete);

    fs::remove(fs::u8path(small + "/filler"));
    VERDICT_OR_RETURN(AfterWritingCommit(file.Commit(), file, path, title, original));
    CHECK_OR_RETURN(ReadFileBytes(real) == complete);
    return "";
  }));
}

TEST_F(CommitFailure, TempFileThatCannotBeWrittenIsRemovedAndFileKept) {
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

// A file size limit just past STREAMINFO makes the in-place write fail when stdio hands its
// buffer to the system, which only the final close reports.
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
