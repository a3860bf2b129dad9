// Commits that cannot bring the file up to date: each must report false, keep the changes
// pending, leave the file as it was (or its temporary file complete), and a retry once the
// cause is gone must write the changes. The faults are real ones: permissions, a vanished
// file, a full file system, a file size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"
#include "tagfile/stdio_callbacks.h"
#include "tagfile/tag_file.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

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

#if defined(__linux__)
// Permission bits do not bind root, so its commits run as "nobody" while a test needs them
// to; the saved identity lets the process return to root afterwards.
bool RunPermissionBound(const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return true;
  }
  constexpr uid_t kNobody = 65534;
  if (::setegid(kNobody) != 0) return false;
  if (::seteuid(kNobody) != 0) {
    static_cast<void>(::setegid(0));
    return false;
  }
  body();
  const bool restored = ::seteuid(0) == 0 && ::setegid(0) == 0;
  return restored;
}
#else
bool RunPermissionBound(const std::function<void()>& body) {
  if (IgnoresFilePermissions()) return false;
  body();
  return true;
}
#endif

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

#if defined(__linux__)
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

std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe: " + std::string(std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) return "fork: " + std::string(std::strerror(errno));
  if (pid == 0) {
    ::close(fds[0]);
    const std::string verdict = body();
    const ssize_t sent = ::write(fds[1], verdict.data(), verdict.size());
    ::_exit(sent == static_cast<ssize_t>(verdict.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string verdict;
  char buffer[512];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) verdict.append(buffer, got);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process ended abnormally";
  return verdict;
}

bool IsSkip(const std::string& verdict) {
  return verdict.rfind("skip: ", 0) == 0;
}

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Mounts a tmpfs of `bytes` at `folder`, visible to this process alone. Empty on success.
std::string MountSmallFileSystem(const std::string& folder, size_t bytes) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return "skip: no private mount namespace: " + std::string(std::strerror(errno));
    }
    WriteProcFile("/proc/self/setgroups", "deny");
    WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tessary", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) !=
          0) {
    return "skip: cannot mount a small tmpfs: " + std::string(std::strerror(errno));
  }
  return "";
}

// Writes `path` until its file system has no room left.
bool FillFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::vector<char> chunk(4096, 'f');
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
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
  const std::string verdict = InChild([&]() -> std::string {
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
  if (IsSkip(verdict)) GTEST_SKIP() << verdict;
  EXPECT_EQ(verdict, "");
}

TEST_F(CommitFailure, TempFileThatCannotBeWrittenIsRemovedAndFileKept) {
  const std::string small = dir_.File("small");
  ASSERT_TRUE(fs::create_directory(fs::u8path(small)));
  const std::string path = small + "/song.flac";
  const std::string title(64 * 1024, 'W');
  const std::string verdict = InChild([&]() -> std::string {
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
  if (IsSkip(verdict)) GTEST_SKIP() << verdict;
  EXPECT_EQ(verdict, "");
}

// A file size limit just past STREAMINFO makes the in-place write fail when stdio hands its
// buffer to the system, which only the final close reports.
TEST_F(CommitFailure, InPlaceWriteThatFailsIsReportedAndRetried) {
  const std::string path = dir_.File("limited.flac");
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096), path);
  const Bytes original = original_;
  const std::string verdict = InChild([&]() -> std::string {
    TagFile file;
    file.Open(Utf16FromUtf8(path).c_str());
    CHILD_CHECK(PutTitle(file, "b"));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: no file size limit";
    const rlim_t usual = limit.rlim_cur;
    limit.rlim_cur = 4 + 4 + 34;  // "fLaC" and the STREAMINFO block, which stays the same
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: cannot lower the file size limit";

    CHILD_CHECK(!file.Commit());
    CHILD_CHECK(file.Dirty());
    CHILD_CHECK(ReadFileBytes(path) == original);

    limit.rlim_cur = usual;
    CHILD_CHECK(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    CHILD_CHECK(file.Commit());
    CHILD_CHECK(!file.Dirty());
    CHILD_CHECK(HoldsTitle(path, "b", original));
    return "";
  });
  if (IsSkip(verdict)) GTEST_SKIP() << verdict;
  EXPECT_EQ(verdict, "");
}
#endif

}  // namespace
