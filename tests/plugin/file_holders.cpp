// The system calls sit in a few primitives on a handle value (-1 for none); the holders
// above them read the same on every system.
#include "file_holders.h"

#include <chrono>
#include <cstdio>

#include "core/unicode.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

// Held() and Started() in the header compare with a literal -1, so this value and theirs must
// change together. Zero could not serve, since it is a valid descriptor outside Windows.
constexpr intptr_t kNoHandle = -1;

#ifdef _WIN32

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// OPEN_EXISTING makes a missing path fail instead of creating an empty file, so a failed hold
// leaves no trace on disk.
intptr_t OpenExisting(const std::string& path, DWORD access, DWORD share) {
  const Utf16String wide = Utf16FromUtf8(path);
  const HANDLE file = CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<intptr_t>(file);
}

// Offsets 0x7FFFFFFF00000000 up to the largest one: no file reaches them.
OVERLAPPED FarRange() {
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

void CloseHandleValue(intptr_t handle) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// A share mode of 0 also needs the file to be free of conflicting handles at this moment; if
// another one is open, the call fails and the holder reports Held() as false.
intptr_t OpenWithShareModeZero(const std::string& path) {
  return OpenExisting(path, GENERIC_READ, 0);
}

intptr_t OpenAndLockForWriting(const std::string& path) {
  const intptr_t handle = OpenExisting(path, GENERIC_READ, kShareAll);
  if (handle == kNoHandle) return kNoHandle;
  OVERLAPPED at = FarRange();
  // With FAIL_IMMEDIATELY a range locked elsewhere makes the call return at once instead of
  // blocking the test. The OVERLAPPED only carries the offset here.
  if (!LockFileEx(reinterpret_cast<HANDLE>(handle),
                  LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFFu, 0, &at)) {
    CloseHandleValue(handle);
    return kNoHandle;
  }
  return handle;
}

// The unlock must name exactly the range that was locked, so offset and length repeat those in
// OpenAndLockForWriting().
void UnlockAndClose(intptr_t handle) {
  OVERLAPPED at = FarRange();
  UnlockFileEx(reinterpret_cast<HANDLE>(handle), 0, 0xFFFFFFFFu, 0, &at);
  CloseHandleValue(handle);
}

intptr_t OpenForAppending(const std::string& path) {
  // Append access without general write access sends each write to the current end of the file,
  // wherever that has moved since the last one.
  return OpenExisting(path, FILE_APPEND_DATA, kShareAll);
}

bool AppendWhole(intptr_t handle, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(reinterpret_cast<HANDLE>(handle), bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr) &&
         written == bytes.size();
}

#else

void CloseHandleValue(intptr_t handle) {
  ::close(static_cast<int>(handle));
}

// No share modes here: nothing to hold.
intptr_t OpenWithShareModeZero(const std::string&) {
  return kNoHandle;
}

// flock() ties the lock to this open file description, so another open() of the same file
// conflicts with it even inside one process. O_CLOEXEC keeps a child program from inheriting the
// descriptor and prolonging the lock.
intptr_t OpenAndLockForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoHandle;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return kNoHandle;
  }
  return fd;
}

// The close releases the lock.
void UnlockAndClose(intptr_t handle) {
  CloseHandleValue(handle);
}

intptr_t OpenForAppending(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  return fd < 0 ? kNoHandle : fd;
}

bool AppendWhole(intptr_t handle, const std::string& bytes) {
  // A short write and the error value -1 both fail this comparison; after a short one, part of the
  // chunk stays in the file.
  return ::write(static_cast<int>(handle), bytes.data(), bytes.size()) ==
         static_cast<ssize_t>(bytes.size());
}

#endif

}  // namespace

ShareModeHolder::ShareModeHolder(const std::string& path) : handle_(OpenWithShareModeZero(path)) {}

ShareModeHolder::~ShareModeHolder() {
  Release();
}

// Clearing the handle makes a second call do nothing, so the destructor can follow an explicit
// Release() without closing twice.
void ShareModeHolder::Release() {
  if (handle_ == kNoHandle) return;
  CloseHandleValue(handle_);
  handle_ = kNoHandle;
}

WriterLockHolder::WriterLockHolder(const std::string& path)
    : handle_(OpenAndLockForWriting(path)) {}

WriterLockHolder::~WriterLockHolder() {
  Release();
}

void WriterLockHolder::Release() {
  if (handle_ == kNoHandle) return;
  UnlockAndClose(handle_);
  handle_ = kNoHandle;
}

FileAppender::FileAppender(const std::string& path) : handle_(OpenForAppending(path)) {
  // The thread starts in the constructor's body, when the atomics it uses are already initialised.
  if (handle_ != kNoHandle) thread_ = std::thread([this] { Append(); });
}

FileAppender::~FileAppender() {
  bool clean = true;
  Stop(clean);
}

// The count goes up after the write has succeeded, so a chunk that failed or went in short is not
// included in what Stop() returns.
void FileAppender::Append() {
  for (uint64_t index = 0; !stop_.load(); ++index) {
    if (!AppendWhole(handle_, PatternChunk(index))) {
      clean_ = false;
      return;
    }
    chunks_.store(index + 1);
  }
}

void FileAppender::WaitForFirstChunk() const {
  // The check of clean_ ends the wait when the very first write fails; chunks_ would then stay 0
  // forever.
  while (Started() && chunks_.load() == 0 && clean_.load()) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// The join comes before the close because the thread still writes through handle_. A repeated call
// skips both steps and returns the same count and flag.
uint64_t FileAppender::Stop(bool& clean) {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  if (handle_ != kNoHandle) {
    CloseHandleValue(handle_);
    handle_ = kNoHandle;
  }
  clean = clean_.load();
  return chunks_.load();
}

std::string FileAppender::PatternChunk(uint64_t index) {
  char head[32];
  std::snprintf(head, sizeof head, "append %012llu ", static_cast<unsigned long long>(index));
  std::string chunk(head);
  // Index 27 gives "append 000000000027 " (20 characters), then 43 times 'b', since 27 % 26 is 1,
  // and a newline: 64 bytes.
  chunk.resize(kChunk - 1, static_cast<char>('a' + index % 26));
  chunk.push_back('\n');
  return chunk;
}
