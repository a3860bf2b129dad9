/*
 * Gets in the way of other users of a file: by opening it unshared, by locking it, or by appending
 * to it from a thread. The constructors throw nothing when an open or a lock fails; they leave
 * held_ or started_ unset, and Release and Stop then have nothing to undo. Each platform branch
 * supplies the handles and the append loop, while the code after them is shared. The append thread
 * reports back through chunks_ and clean_ and ends once stop_ is set.
 */
#include "file_holders.h"

#include <chrono>
#include <cstdio>

#include "core/unicode.h"

#ifdef _WIN32
#include <windows.h>

namespace {

HANDLE OpenShared(const std::string& path, DWORD access, DWORD share) {
  const Utf16String wide = Utf16FromUtf8(path);
  return CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Lets others read, write and delete while the handle is open, so that only the lock or the
// appended bytes can disturb them.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Offsets 0x7FFFFFFF00000000 up to the largest one: no file reaches them.
OVERLAPPED FarRange() {
  // Windows enforces byte-range locks on reads and writes, so a lock over real data would block
  // those too.
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

}  // namespace

// Share mode 0 makes later opens for reading, writing or deleting fail until the handle closes.
// This open fails in turn when another handle already has such access.
ShareModeHolder::ShareModeHolder(const std::string& path) {
  const HANDLE file = OpenShared(path, GENERIC_READ, 0);
  if (file == INVALID_HANDLE_VALUE) return;
  handle_ = file;
  held_ = true;
}

void ShareModeHolder::Release() {
  if (!held_) return;
  CloseHandle(static_cast<HANDLE>(handle_));
  held_ = false;
}

WriterLockHolder::WriterLockHolder(const std::string& path) {
  const HANDLE file = OpenShared(path, GENERIC_READ, kShareAll);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at = FarRange();
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFFu, 0,
                  &at)) {
    CloseHandle(file);
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  held_ = true;
}

void WriterLockHolder::Release() {
  if (!held_) return;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // Unlocking must name the same offset and length that were locked.
  OVERLAPPED at = FarRange();
  UnlockFileEx(file, 0, 0xFFFFFFFFu, 0, &at);
  CloseHandle(file);
  held_ = false;
}

FileAppender::FileAppender(const std::string& path) {
  // Append access without general write access sends each write to the current end of the file.
  const HANDLE file = OpenShared(path, FILE_APPEND_DATA, kShareAll);
  if (file == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<intptr_t>(file);
  started_ = true;
  thread_ = std::thread([this] { Append(); });
}

void FileAppender::Append() {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  for (uint64_t index = 0; !stop_.load(); ++index) {
    const std::string chunk = PatternChunk(index);
    DWORD written = 0;
    if (!WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) ||
        written != chunk.size()) {
      // A short write counts as a failure and leaves chunks_ unchanged, so that it counts whole
      // chunks only.
      clean_ = false;
      return;
    }
    chunks_.store(index + 1);
  }
}

static void CloseAppendHandle(intptr_t handle) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ShareModeHolder::ShareModeHolder(const std::string&) {}

void ShareModeHolder::Release() {}

WriterLockHolder::WriterLockHolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // flock is advisory: it stops only those who ask for the lock too. LOCK_NB fails at once instead
  // of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  handle_ = fd;
  held_ = true;
}

// Closing the descriptor also drops its flock.
void WriterLockHolder::Release() {
  if (!held_) return;
  ::close(static_cast<int>(handle_));
  held_ = false;
}

FileAppender::FileAppender(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  handle_ = fd;
  started_ = true;
  // Started last, because Append reads handle_ on the new thread.
  thread_ = std::thread([this] { Append(); });
}

void FileAppender::Append() {
  const int fd = static_cast<int>(handle_);
  for (uint64_t index = 0; !stop_.load(); ++index) {
    const std::string chunk = PatternChunk(index);
    if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
      clean_ = false;
      return;
    }
    chunks_.store(index + 1);
  }
}

static void CloseAppendHandle(intptr_t handle) {
  ::close(static_cast<int>(handle));
}

#endif

ShareModeHolder::~ShareModeHolder() {
  Release();
}

WriterLockHolder::~WriterLockHolder() {
  Release();
}

FileAppender::~FileAppender() {
  bool clean = true;
  Stop(clean);
}

void FileAppender::WaitForFirstChunk() const {
  // Testing clean_ ends the wait when the very first write fails; chunks_ would then stay 0 for
  // good.
  while (started_ && chunks_.load() == 0 && clean_.load()) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

uint64_t FileAppender::Stop(bool& clean) {
  if (started_) {
    stop_ = true;
    // Joined before the handle closes, so that no write meets a closed handle. A repeated Stop
    // skips this and returns the same results.
    thread_.join();
    CloseAppendHandle(handle_);
    started_ = false;
  }
  clean = clean_.load();
  return chunks_.load();
}

// The content follows from the index alone, so a reader can rebuild and compare it. Index 27 gives
// "append 000000000027 ", then the letter b (27 % 26 = 1) up to the closing newline.
std::string FileAppender::PatternChunk(uint64_t index) {
  char head[32];
  std::snprintf(head, sizeof head, "append %012llu ", static_cast<unsigned long long>(index));
  std::string chunk(head);
  chunk.resize(kChunk - 1, static_cast<char>('a' + index % 26));
  chunk.push_back('\n');
  return chunk;
}
