// The system's files as the engine uses them: stdio streams over descriptors the engine
// opened itself, with large buffers so that a commit takes few system calls, and locks that
// other instances of the plug-in honour.
#include "platform/file_system.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/files.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#endif

namespace {

// How long a lock is waited for, and how often it is tried in that time.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

// Reads pass over little of a file (the metadata; a large picture is read past the buffer),
// writes go out in large pieces.
constexpr size_t kReadBuffer = size_t{16} * 1024;
constexpr size_t kWriteBuffer = size_t{1024} * 1024;

bool FileIdentityOf(FILE* stream, FileIdentity& identity);
bool TruncateStream(FILE* stream, int64_t size);
bool TryLockStream(FILE* stream, bool exclusive, bool& busy);
void UnlockStream(FILE* stream);

class StreamHandle final : public FileHandle {
 public:
  StreamHandle(FILE* stream, size_t bufferSize) : stream_(stream), buffer_(new char[bufferSize]) {
    std::setvbuf(stream_, buffer_.get(), _IOFBF, bufferSize);
  }
  ~StreamHandle() override {
    if (stream_ != nullptr) Close();
  }

  size_t Read(void* buffer, size_t bytes) override { return std::fread(buffer, 1, bytes, stream_); }
  size_t Write(const void* buffer, size_t bytes) override {
    return std::fwrite(buffer, 1, bytes, stream_);
  }
  bool Seek(int64_t offset, int origin) override {
    return SeekStream(stream_, offset, origin) == 0;
  }
  int64_t Tell() override { return StreamPosition(stream_); }
  bool AtEnd() override { return std::feof(stream_) != 0; }
  int64_t Size() override { return StreamSize(stream_); }
  bool Truncate(int64_t size) override {
    return std::fflush(stream_) == 0 && TruncateStream(stream_, size);
  }
  bool Sync() override { return FlushToDisk(stream_); }
  bool Identity(FileIdentity& identity) override { return FileIdentityOf(stream_, identity); }
  LockResult Lock(bool exclusive) override {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
      bool busy = false;
      if (TryLockStream(stream_, exclusive, busy)) break;
      if (!busy) return LockResult::kFailed;
      if (std::chrono::steady_clock::now() > deadline) return LockResult::kBusy;
      std::this_thread::sleep_for(kLockRetry);
    }
    locked_ = true;
    return LockResult::kLocked;
  }
  bool Close() override {
    FILE* stream = stream_;
    stream_ = nullptr;
    if (locked_) UnlockStream(stream);
    return std::fclose(stream) == 0;
  }

 private:
  FILE* stream_;
  std::unique_ptr<char[]> buffer_;  // outlives the stream: fclose may still use it
  bool locked_ = false;
};

std::unique_ptr<FileHandle> WrapStream(FILE* stream, size_t bufferSize) {
  if (stream == nullptr) return nullptr;
  try {
    return std::make_unique<StreamHandle>(stream, bufferSize);
  } catch (...) {
    std::fclose(stream);
    throw;
  }
}

#ifdef _WIN32

bool FileIdentityOf(FILE* stream, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// Through the handle: msvcrt's _chsize is 32-bit, and mingw's _chsize_s falls back to it where
// the system's msvcrt lacks the 64-bit call.
bool TruncateStream(FILE* stream, int64_t size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  LARGE_INTEGER at;
  at.QuadPart = size;
  return handle != INVALID_HANDLE_VALUE && SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) &&
         SetEndOfFile(handle);
}

// The lock is a byte range far past any real end of file: it keeps out other holders of the
// range without stopping anyone's reads or writes of the file itself.
OVERLAPPED LockRange() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFF0u;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

bool TryLockStream(FILE* stream, bool exclusive, bool& busy) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  OVERLAPPED at = LockRange();
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (file != INVALID_HANDLE_VALUE && LockFileEx(file, flags, 0, 1, 0, &at)) return true;
  busy = GetLastError() == ERROR_LOCK_VIOLATION;
  return false;
}

// Released before the handle closes, so that the next holder need not wait for the system to
// notice the close.
void UnlockStream(FILE* stream) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  OVERLAPPED at = LockRange();
  if (file != INVALID_HANDLE_VALUE) UnlockFileEx(file, 0, 1, 0, &at);
}

// NTFS keeps its own journal of names; a folder cannot be flushed like a file.
bool SyncFolder(const Utf16String&) {
  return true;
}

#else

bool FileIdentityOf(FILE* stream, FileIdentity& identity) {
  struct stat info;
  if (::fstat(fileno(stream), &info) != 0) return false;
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool TruncateStream(FILE* stream, int64_t size) {
  return ::ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

// flock locks belong to the open file description, so two objects of one process exclude each
// other just as two processes do, and a killed holder's lock goes with it.
bool TryLockStream(FILE* stream, bool exclusive, bool& busy) {
  if (::flock(fileno(stream), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
  busy = errno == EWOULDBLOCK || errno == EINTR;
  return false;
}

// The close releases it.
void UnlockStream(FILE*) {}

bool SyncFolder(const Utf16String& path) {
  std::string name;
  if (!NativePath(path.data(), path.size(), name)) return false;
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : name.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

#endif

class SystemFiles final : public FileSystem {
 public:
  std::unique_ptr<FileHandle> Open(const Utf16String& path, OpenMode mode) override {
    switch (mode) {
      case OpenMode::kRead:
        return WrapStream(OpenFileStream(path.c_str(), "rb"), kReadBuffer);
      case OpenMode::kUpdate:
        return WrapStream(OpenFileStream(path.c_str(), "r+b"), kWriteBuffer);
      case OpenMode::kCreateNew:
        return WrapStream(CreateNewFileStream(path.c_str()), kWriteBuffer);
    }
    return nullptr;
  }
  bool Remove(const Utf16String& path) override { return RemoveFileAt(path.c_str()); }
  bool Exists(const Utf16String& path) override { return PathExists(path.c_str()); }
  bool SyncFolderOf(const Utf16String& path) override { return SyncFolder(path); }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static SystemFiles files;
  return files;
}
