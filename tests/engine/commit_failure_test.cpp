// Commits that cannot bring the file up to date: each must report false, keep the changes
// pending, leave the file as it was (or its temporary file complete), and a retry once the
// cause is gone must write the changes. The faults are real ones: permissions, a vanished
// file, a full file system, a file size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fault_conditions.h"
#include "platform/files.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"
#include "tagfile/stdio_callbacks.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

const std::string kLongTitle(3000, 'L');

void SetText(TagFile& file, TagId id, const std::string& utf8) {
  Utf16String text = Utf16FromUtf8(utf8);
  text.push_back(0);
  ASSERT_EQ(file.SetTag(id, TagValueKindText, text.data(),
                        static_cast<uint32_t>(text.size() * sizeof(Utf16Char))),
            TagResultOk);
}

std::string TempNameOf(const std::string& path) {
  return path + ".metadata_edit";
}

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
  EXPECT_FALSE(Exists(TempNameOf(path)));

  ASSERT_TRUE(WriteFileBytes(path, original_));
  EXPECT_TRUE(file_.Commit());
  EXPECT_FALSE(file_.Dirty());
  EXPECT_TRUE(HoldsTitle(path, "kept", original_));
}

TEST_F(CommitFailure, ReadOnlyFileIsLeftAsItWas) {
  const std::string path = dir_.File("locked.flac");
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096), path);
  Open(path);
  SetText(file_, TagIdTitle, "b");
  fs::permissions(fs::u8path(path),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  bool probeOpened = true;
  if (!RunPermissionBound([&] {
        probeOpened = FileStream(OpenFileStream(Utf16FromUtf8(path).c_str(), "r+b")) != nullptr;
      })) {
    GTEST_SKIP() << "no identity here that read-only permissions bind";
  }
  if (probeOpened) GTEST_SKIP() << "a read-only file can be opened for update here";

  bool committed = true;
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_FALSE(committed);
  EXPECT_TRUE(file_.Dirty());
  EXPECT_TRUE(ReadFileBytes(path) == original_);
  EXPECT_FALSE(Exists(TempNameOf(path)));

  fs::permissions(fs::u8path(path), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_TRUE(committed);
  EXPECT_FALSE(file_.Dirty());
  EXPECT_TRUE(HoldsTitle(path, "b", original_));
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
  bool probeCreated = true;
  if (!RunPermissionBound([&] {
        probeCreated = FileStream(CreateNewFileStream(probe.c_str())) != nullptr;
        if (probeCreated) RemoveFileAt(probe.c_str());
      })) {
    GTEST_SKIP() << "no identity here that directory permissions bind";
  }
  if (probeCreated) GTEST_SKIP() << "files can be created in a read-only directory here";

  bool committed = true;
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_FALSE(committed);
  EXPECT_TRUE(file_.Dirty());
  EXPECT_TRUE(ReadFileBytes(path) == original_);
  EXPECT_FALSE(Exists(TempNameOf(path)));

  fs::permissions(fs::u8path(folder), fs::perms::all);
  ASSERT_TRUE(RunPermissionBound([&] { committed = file_.Commit(); }));
  EXPECT_TRUE(committed);
  EXPECT_FALSE(file_.Dirty());
  EXPECT_TRUE(HoldsTitle(path, kLongTitle, original_));
  EXPECT_FALSE(Exists(TempNameOf(path)));
}

// The faults below need a file system that fills up or a file size limit. They run in a child
// process, which alone sees its small private tmpfs and its limits; it sends back one line:
// empty when every check held, "skip: ..." when the fault cannot be set up, else the failure.

// For the child processes below, which cannot use assertions.
bool PutTitle(TagFile& file, const std::string& utf8) {
  Utf16String text = Utf16FromUtf8(utf8);
  text.push_back(0);
  return file.SetTag(TagIdTitle, TagValueKindText, text.data(),
                     static_cast<uint32_t>(text.size() * sizeof(Utf16Char))) == TagResultOk;
}

#define CHILD_CHECK(condition)                                         \
  do {                                                                 \
    if (!(condition)) return std::string("check failed: " #condition); \
  } while (false)

// The temporary file is written on a roomy disk, but the edited file (reached through a link)
// lies on a full one: the copy back truncates it and fails halfway. The temporary file is then
// the only complete copy; it must stay, and the retry must finish the copy from it.
TEST_F(CommitFailure, CopyBackThatFailsKeepsTempFileAndRetryFinishesIt) {
  const std::string small = dir_.File("small");
  ASSERT_TRUE(fs::create_directory(fs::u8path(small)));
  const std::string path = dir_.File("song.flac");
  const std::string real = small + "/real.flac";
  const std::string title(64 * 1024, 'T');
  const std::string verdict = RunInChild([&]() -> std::string {
    const std::string mounted = MountSmallFileSystem(small, 1 << 20);
    if (!mounted.empty()) return mounted;
    const FlacFixture fixture = FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(20000);
    CHILD_CHECK(fixture.WriteTo(real));
    const Bytes original = ReadFileBytes(real);
    std::error_code error;
    fs::create_symlink(fs::u8path(real), fs::u8path(path), error);
    CHILD_CHECK(!error);
    TagFile file;
    file.Open(Utf16FromUtf8(path).c_str());
    CHILD_CHECK(PutTitle(file, title));
    CHILD_CHECK(FillFileSystem(small + "/filler"));

    CHILD_CHECK(!file.Commit());
    CHILD_CHECK(file.Dirty());
    CHILD_CHECK(HoldsTitle(TempNameOf(path), title, original));
    const Bytes complete = ReadFileBytes(TempNameOf(path));
    CHILD_CHECK(ReadFileBytes(real).size() < complete.size());  // really half written

    CHILD_CHECK(!file.Commit());  // still full: the temporary file must survive this too
    CHILD_CHECK(ReadFileBytes(TempNameOf(path)) == complete);

    fs::remove(fs::u8path(small + "/filler"));
    CHILD_CHECK(file.Commit());
    CHILD_CHECK(!file.Dirty());
    CHILD_CHECK(ReadFileBytes(real) == complete);
    CHILD_CHECK(HoldsTitle(path, title, original));
    CHILD_CHECK(!Exists(TempNameOf(path)));
    return "";
  });
  if (IsSkipVerdict(verdict)) GTEST_SKIP() << verdict;
  EXPECT_EQ(verdict, "");
}

TEST_F(CommitFailure, TempFileThatCannotBeWrittenIsRemovedAndFileKept) {
  const std::string small = dir_.File("small");
  ASSERT_TRUE(fs::create_directory(fs::u8path(small)));
  const std::string path = small + "/song.flac";
  const std::string title(64 * 1024, 'W');
  const std::string verdict = RunInChild([&]() -> std::string {
    const std::string mounted = MountSmallFileSystem(small, 1 << 20);
    if (!mounted.empty()) return mounted;
    CHILD_CHECK(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(20000).WriteTo(path));
    const Bytes original = ReadFileBytes(path);
    TagFile file;
    file.Open(Utf16FromUtf8(path).c_str());
    CHILD_CHECK(PutTitle(file, title));
    CHILD_CHECK(FillFileSystem(small + "/filler"));

    CHILD_CHECK(!file.Commit());
    CHILD_CHECK(file.Dirty());
    CHILD_CHECK(ReadFileBytes(path) == original);
    CHILD_CHECK(!Exists(TempNameOf(path)));

    fs::remove(fs::u8path(small + "/filler"));
    CHILD_CHECK(file.Commit());
    CHILD_CHECK(!file.Dirty());
    CHILD_CHECK(HoldsTitle(path, title, original));
    CHILD_CHECK(!Exists(TempNameOf(path)));
    return "";
  });
  if (IsSkipVerdict(verdict)) GTEST_SKIP() << verdict;
  EXPECT_EQ(verdict, "");
}

// A file size limit just past STREAMINFO makes the in-place write fail when stdio hands its
// buffer to the system, which only the final close reports.
TEST_F(CommitFailure, InPlaceWriteThatFailsIsReportedAndRetried) {
  const std::string path = dir_.File("limited.flac");
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096), path);
  const Bytes original = original_;
  const std::string verdict = RunInChild([&]() -> std::string {
    TagFile file;
    file.Open(Utf16FromUtf8(path).c_str());
    CHILD_CHECK(PutTitle(file, "b"));
    constexpr uint64_t kStreamInfoEnd = 4 + 4 + 34;  // "fLaC" and STREAMINFO, which stay the same
    FileSizeLimit limit;
    const std::string lowered = limit.Lower(kStreamInfoEnd);
    if (!lowered.empty()) return lowered;

    CHILD_CHECK(!file.Commit());
    CHILD_CHECK(file.Dirty());
    CHILD_CHECK(ReadFileBytes(path) == original);

    CHILD_CHECK(limit.Restore());
    CHILD_CHECK(file.Commit());
    CHILD_CHECK(!file.Dirty());
    CHILD_CHECK(HoldsTitle(path, "b", original));
    return "";
  });
  if (IsSkipVerdict(verdict)) GTEST_SKIP() << verdict;
  EXPECT_EQ(verdict, "");
}

}  // namespace
