#include "platform/native_file.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#endif

namespace {

// How long a lock is waited for, and how often it is tried in that time.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

}  // namespace

LockResult NativeLock(NativeFile file, bool exclusive, bool wait) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    bool busy = false;
    if (NativeTryLock(file, exclusive, busy)) return LockResult::kLocked;
    if (!busy) return LockResult::kFailed;
    if (!wait || std::chrono::steady_clock::now() > deadline) return LockResult::kBusy;
    std::this_thread::sleep_for(kLockRetry);
  }
}

bool NativeFileHandle::Note(bool done) {
  if (!done) lastError_ = SystemErrorNow();
  return done;
}

LockResult NativeFileHandle::LockNative(NativeFile file, bool exclusive, bool wait) {
  const LockResult locked = NativeLock(file, exclusive, wait);
  if (locked == LockResult::kFailed) lastError_ = SystemErrorNow();
  if (locked == LockResult::kLocked) locked_ = true;
  return locked;
}

void NativeFileHandle::UnlockNative(NativeFile file) {
  if (locked_) NativeUnlock(file);
  locked_ = false;
}

#ifdef _WIN32

uint32_t SystemErrorNow() {
  return GetLastError();
}

uint64_t JoinedHalves(uint32_t high, uint32_t low) {
  return (uint64_t{high} << 32) | low;
}

int64_t TicksOf(uint32_t high, uint32_t low) {
  return static_cast<int64_t>(JoinedHalves(high, low));
}

bool NativeStatus(NativeFile file, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info;
  if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) return false;
  status.identity.volume = info.dwVolumeSerialNumber;
  status.identity.index = JoinedHalves(info.nFileIndexHigh, info.nFileIndexLow);
  status.size = static_cast<int64_t>(JoinedHalves(info.nFileSizeHigh, info.nFileSizeLow));
  status.modified =
      TicksOf(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  status.owner = 0;
  status.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  status.regular = GetFileType(file) == FILE_TYPE_DISK &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !status.link;
  status.othersMayWrite = false;
  return true;
}

namespace {

// The lock is a byte range far past any real end of file: it keeps out other holders of the
// range without stopping anyone's reads or writes of the file itself.
OVERLAPPED LockRange() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFF0u;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

// ReadFile takes a 32-bit count.
constexpr size_t kLargestPiece = size_t{1} << 30;

}  // namespace

bool NativeTryLock(NativeFile file, bool exclusive, bool& busy) {
  OVERLAPPED at = LockRange();
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (file != INVALID_HANDLE_VALUE && LockFileEx(file, flags, 0, 1, 0, &at)) return true;
  busy = GetLastError() == ERROR_LOCK_VIOLATION;
  return false;
}

void NativeUnlock(NativeFile file) {
  OVERLAPPED at = LockRange();
  if (file != INVALID_HANDLE_VALUE) UnlockFileEx(file, 0, 1, 0, &at);
}

// On a handle opened for synchronous access the offset in the OVERLAPPED record is where the
// read starts.
int64_t NativeReadAt(NativeFile file, void* buffer, size_t bytes, int64_t offset, uint32_t& error) {
  size_t done = 0;
  while (done < bytes) {
    const uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD piece = static_cast<DWORD>(std::min(bytes - done, kLargestPiece));
    DWORD got = 0;
    if (!ReadFile(file, static_cast<char*>(buffer) + done, piece, &got, &where)) {
      const DWORD failed = GetLastError();
      if (failed == ERROR_HANDLE_EOF) break;
      error = failed;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

int64_t NativeReadAtAndOn(NativeFile file, void* buffer, size_t bytes, void*, size_t,
                          int64_t offset, uint32_t& error) {
  return NativeReadAt(file, buffer, bytes, offset, error);
}

bool NativeCanonicalPath(NativeFile file, const Utf16String& openedAs, Utf16String& canonical,
                         Failure* why) {
  return CanonicalPathByHandle(file, openedAs.c_str(), canonical, why);
}

#else

uint32_t SystemErrorNow() {
  return static_cast<uint32_t>(errno);
}

void StatusFromStat(const struct stat& info, FileStatus& status) {
  status.identity.volume = static_cast<uint64_t>(info.st_dev);
  status.identity.index = static_cast<uint64_t>(info.st_ino);
  status.size = static_cast<int64_t>(info.st_size);
  status.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  status.owner = static_cast<uint64_t>(info.st_uid);
  status.regular = S_ISREG(info.st_mode);
  status.link = S_ISLNK(info.st_mode);
  status.othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool NativeStatus(NativeFile file, FileStatus& status) {
  struct stat info;
  if (::fstat(file, &info) != 0) return false;
  StatusFromStat(info, status);
  return true;
}

// flock locks belong to the open file description, so two objects of one process exclude each
// other just as two processes do, and a killed holder's lock goes with it.
bool NativeTryLock(NativeFile file, bool exclusive, bool& busy) {
  if (::flock(file, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
  busy = errno == EWOULDBLOCK || errno == EINTR;
  return false;
}

// The close releases it.
void NativeUnlock(NativeFile) {}

int64_t NativeReadAt(NativeFile file, void* buffer, size_t bytes, int64_t offset, uint32_t& error) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::pread(file, static_cast<char*>(buffer) + done, bytes - done,
                                static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = static_cast<uint32_t>(errno);
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

// One preadv; what it left of `buffer`, the rest read as NativeReadAt does.
int64_t NativeReadAtAndOn(NativeFile file, void* buffer, size_t bytes, void* more, size_t moreBytes,
                          int64_t offset, uint32_t& error) {
  struct iovec pieces[2] = {{buffer, bytes}, {more, moreBytes}};
  ssize_t got;
  do {
    got = ::preadv(file, pieces, 2, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    error = static_cast<uint32_t>(errno);
    return -1;
  }
  if (static_cast<size_t>(got) >= bytes || got == 0) return got;
  const int64_t rest =
      NativeReadAt(file, static_cast<char*>(buffer) + got, bytes - got, offset + got, error);
  return rest < 0 ? -1 : got + rest;
}

namespace {

// What /proc says an open file is when its name went since: not a name to look beside.
constexpr char kGone[] = " (deleted)";

bool EndsWithGone(const char* name, size_t size) {
  const size_t mark = sizeof kGone - 1;
  return size >= mark && std::memcmp(name + size - mark, kGone, mark) == 0;
}

}  // namespace

// One readlink of the descriptor's entry in /proc, where realpath reads a link at every step
// of the path. Without /proc, or for a file whose name went, the path is resolved instead.
bool NativeCanonicalPath(NativeFile file, const Utf16String& openedAs, Utf16String& canonical,
                         Failure* why) {
  char entry[32];
  char* at = entry + sizeof entry;
  *--at = '\0';
  unsigned number = static_cast<unsigned>(file);
  do {
    *--at = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  static constexpr char kPrefix[] = "/proc/self/fd/";
  at -= sizeof kPrefix - 1;
  std::memcpy(at, kPrefix, sizeof kPrefix - 1);
  char target[PATH_MAX];
  const ssize_t size = ::readlink(at, target, sizeof target);
  if (size > 0 && static_cast<size_t>(size) < sizeof target && target[0] == '/' &&
      !EndsWithGone(target, static_cast<size_t>(size))) {
    canonical = PathToUtf16(target, static_cast<size_t>(size));
    return true;
  }
  return CanonicalPath(openedAs.c_str(), canonical, why);
}

#endif
