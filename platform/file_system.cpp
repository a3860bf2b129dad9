// The system's files as the tag file uses them: a file opened to be read gets positioned reads
// and no stream; one opened to be written, stdio streams over descriptors the tag file opened
// itself, with large buffers so that a commit takes few system calls; locks that other
// instances of the plug-in honour.
#include "platform/file_system.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "platform/native_file.h"
#include "platform/read_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <string>
#endif

namespace {

// Reads pass over little of a file (the metadata; a large picture is read past the buffer),
// writes go out in large pieces.
constexpr size_t kReadBuffer = size_t{16} * 1024;
constexpr size_t kWriteBuffer = size_t{1024} * 1024;

NativeFile NativeOf(FILE* stream);
bool FileIdentityOf(FILE* stream, FileIdentity& identity);
bool TruncateStream(FILE* stream, int64_t size);
bool ReserveStream(FILE* stream, int64_t size);

// A new file that has no name yet (an O_TMPFILE file) or only a temporary one: the path it is
// to have, and the temporary name with the file it named, to be cleared away when the draft
// is never published.
struct Draft {
  bool pending = false;
  Utf16String target;
  Utf16String temporary;  // empty for a file without a name
  FileIdentity identity;
};
bool PublishDraft(FILE* stream, Draft& draft);
// Run once the draft's stream is closed.
void DiscardDraft(const Draft& draft);

class StreamHandle final : public NativeFileHandle {
 public:
  StreamHandle(FILE* stream, size_t bufferSize, const Draft& draft)
      : stream_(stream), buffer_(new char[bufferSize]), draft_(draft) {
    std::setvbuf(stream_, buffer_.get(), _IOFBF, bufferSize);
  }
  ~StreamHandle() override {
    if (stream_ != nullptr) Close();
  }

  size_t Read(void* buffer, size_t bytes) override {
    const size_t read = std::fread(buffer, 1, bytes, stream_);
    if (read < bytes && std::ferror(stream_)) Note(false);
    return read;
  }
  size_t Write(const void* buffer, size_t bytes) override {
    const size_t written = std::fwrite(buffer, 1, bytes, stream_);
    if (written < bytes) Note(false);
    unflushed_ = true;
    return written;
  }
  size_t ReadAt(int64_t offset, void* buffer, size_t bytes) override;
  bool Seek(int64_t offset, int origin) override {
    return Note(SeekStream(stream_, offset, origin) == 0);
  }
  int64_t Tell() override { return StreamPosition(stream_); }
  bool AtEnd() override { return std::feof(stream_) != 0; }
  int64_t Size() override { return StreamSize(stream_); }
  bool Truncate(int64_t size) override {
    return Note(std::fflush(stream_) == 0 && TruncateStream(stream_, size));
  }
  bool Sync() override { return Note(FlushToDisk(stream_)); }
  bool Identity(FileIdentity& identity) override { return Note(FileIdentityOf(stream_, identity)); }
  bool Status(FileStatus& status) override { return Note(NativeStatus(NativeOf(stream_), status)); }
  bool Flush() override { return Note(std::fflush(stream_) == 0); }
  bool Reserve(int64_t size) override {
    return Note(std::fflush(stream_) == 0 && ReserveStream(stream_, size));
  }
  LockResult Lock(bool exclusive, bool wait) override {
    return LockNative(NativeOf(stream_), exclusive, wait);
  }
  bool Close() override {
    FILE* stream = stream_;
    stream_ = nullptr;
    UnlockNative(NativeOf(stream));
    const bool closed = Note(std::fclose(stream) == 0);
    if (draft_.pending) DiscardDraft(draft_);
    return closed;
  }
  bool Publish() override { return Note(draft_.pending && PublishDraft(stream_, draft_)); }
  bool CanonicalPath(const Utf16String& openedAs, Utf16String& canonical, Failure* why) override {
    return NativeCanonicalPath(NativeOf(stream_), openedAs, canonical, why);
  }

 private:
  FILE* stream_;
  std::unique_ptr<char[]> buffer_;  // outlives the stream: fclose may still use it
  bool unflushed_ = false;          // written since the last positioned read
  Draft draft_;
};

std::unique_ptr<FileHandle> WrapStream(FILE* stream, size_t bufferSize,
                                       const Draft& draft = Draft()) {
  if (stream == nullptr) return nullptr;
  try {
    return std::make_unique<StreamHandle>(stream, bufferSize, draft);
  } catch (...) {
    std::fclose(stream);
    if (draft.pending) DiscardDraft(draft);
    throw;
  }
}

#ifdef _WIN32
// msvcrt keeps its own idea of the handle's position: a positioned read would go behind it.
size_t StreamHandle::ReadAt(int64_t offset, void* buffer, size_t bytes) {
  return FileHandle::ReadAt(offset, buffer, bytes);
}
#else
// Past the stream's buffer: what it holds unwritten goes out first, so that the read sees it.
size_t StreamHandle::ReadAt(int64_t offset, void* buffer, size_t bytes) {
  if (unflushed_ && !Flush()) return 0;
  unflushed_ = false;
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::pread(fileno(stream_), static_cast<char*>(buffer) + done, bytes - done,
                                static_cast<off_t>(offset) + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Note(false), done;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}
#endif

#ifdef _WIN32

HANDLE HandleOf(FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

NativeFile NativeOf(FILE* stream) {
  return HandleOf(stream);
}

// Whether the system says it holds room for `size` bytes of the file. wine takes an allocation
// size it does not allocate, and so says it does not.
bool AllocatedAtLeast(HANDLE handle, int64_t size) {
  FILE_STANDARD_INFO info;
  return GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) &&
         info.AllocationSize.QuadPart >= size;
}

// Zeros from `from` up to `size`: a file extended by moving its end alone may be sparse (wine
// on Linux makes it so), and then holds no room at all.
bool WriteZeros(HANDLE handle, int64_t from, int64_t size) {
  static const char zeros[64 * 1024] = {};
  LARGE_INTEGER at;
  at.QuadPart = from;
  if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) return false;
  while (from < size) {
    const DWORD piece = static_cast<DWORD>(std::min<int64_t>(size - from, sizeof zeros));
    DWORD written = 0;
    if (!WriteFile(handle, zeros, piece, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    from += written;
  }
  return true;
}

// The allocation size where the system takes it and says it holds it; else the file is
// extended with zeros, and cut back to its size when that fails.
bool ReserveStream(FILE* stream, int64_t size) {
  const HANDLE handle = HandleOf(stream);
  LARGE_INTEGER current;
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &current)) return false;
  if (size <= current.QuadPart) return true;
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = size;
  if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
    if (AllocatedAtLeast(handle, size)) return true;
  } else {
    const DWORD refused = GetLastError();
    if (refused == ERROR_DISK_FULL || refused == ERROR_HANDLE_DISK_FULL) return false;
  }
  if (WriteZeros(handle, current.QuadPart, size)) return true;
  const DWORD error = GetLastError();
  if (SetFilePointerEx(handle, current, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
  SetLastError(error);
  return false;
}

bool FileIdentityOf(FILE* stream, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = JoinedHalves(info.nFileIndexHigh, info.nFileIndexLow);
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

// NTFS keeps its own journal of names; a folder cannot be flushed like a file.
bool SyncFolder(const Utf16String&) {
  return true;
}

#else

NativeFile NativeOf(FILE* stream) {
  return fileno(stream);
}

// Space past the end without changing the size where the file system can allocate it; else
// the file is extended with zeros, and cut back to its size when that fails.
bool ReserveStream(FILE* stream, int64_t size) {
  const int fd = fileno(stream);
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  if (size <= info.st_size) return true;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  static const char zeros[64 * 1024] = {};
  for (off_t at = info.st_size; at < size;) {
    const size_t piece = static_cast<size_t>(std::min<off_t>(size - at, sizeof zeros));
    const ssize_t written = ::pwrite(fd, zeros, piece, at);
    if (written <= 0) {
      const int error = written < 0 ? errno : ENOSPC;
      ::ftruncate(fd, info.st_size);
      errno = error;
      return false;
    }
    at += written;
  }
  return true;
}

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

// A file read for its metadata and then written in large pieces (which pass the buffer by)
// gets the small buffer: a large one would read audio the commit never needs.
size_t BufferFor(OpenMode mode) {
  return mode == OpenMode::kCreateNew || mode == OpenMode::kDraft ? kWriteBuffer : kReadBuffer;
}

#ifdef _WIN32
constexpr bool kDraftsHaveNames = true;
#else
constexpr bool kDraftsHaveNames = false;
#endif

bool Refuse(Failure* why, TagReason reason, uint32_t error) {
  if (why) *why = FailureOf(reason, error);
  return false;
}

#ifdef _WIN32

HANDLE CreateFor(const Utf16String& path, OpenMode mode, DWORD access) {
  const wchar_t* name = reinterpret_cast<const wchar_t*>(path.c_str());
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kUpdate:
      return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    case OpenMode::kJournal:
      return CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    case OpenMode::kCreateNew:
    case OpenMode::kDraft:
      return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return INVALID_HANDLE_VALUE;
}

// A folder cannot be opened as a file at all; it is named as what it is.
TagReason ReasonForOpenError(const Utf16String& path, DWORD error) {
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return TagReasonNotAFile;
  }
  return ReasonForSystemError(error);
}

FILE* OpenStream(const Utf16String& path, OpenMode mode, Failure* why) {
  const bool writes =
      mode == OpenMode::kUpdate || mode == OpenMode::kCreateNew || mode == OpenMode::kDraft;
  HANDLE file = CreateFor(path, mode, writes ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (mode == OpenMode::kUpdate && error == ERROR_ACCESS_DENIED) {
      const HANDLE reader = CreateFor(path, OpenMode::kRead, GENERIC_READ);
      if (reader != INVALID_HANDLE_VALUE) {
        CloseHandle(reader);
        Refuse(why, TagReasonReadOnly, error);
        return nullptr;
      }
    }
    Refuse(why, ReasonForOpenError(path, error), error);
    return nullptr;
  }
  if (mode != OpenMode::kCreateNew && GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    Refuse(why, TagReasonNotAFile, 0);
    return nullptr;
  }
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(file), (writes ? _O_RDWR : _O_RDONLY) | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    Refuse(why, TagReasonOutOfMemory, 0);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, writes ? "r+b" : "rb");
  if (!stream) {
    _close(fd);
    Refuse(why, TagReasonOutOfMemory, 0);
  }
  return stream;
}

// The one check beside the open is of the handle's type, which needs no system call of the
// file system.
std::unique_ptr<FileHandle> OpenForReading(const Utf16String& path, Failure* why) {
  const HANDLE file = CreateFor(path, OpenMode::kRead, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    Refuse(why, ReasonForOpenError(path, error), error);
    return nullptr;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    Refuse(why, TagReasonNotAFile, 0);
    return nullptr;
  }
  return WrapReadFile(file);
}

bool InspectPath(const Utf16String& path, FileStatus& status, Failure* why) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.c_str()), GetFileExInfoStandard,
                            &data)) {
    return Refuse(why, ReasonForSystemError(GetLastError()), GetLastError());
  }
  status = FileStatus();
  status.size = static_cast<int64_t>(JoinedHalves(data.nFileSizeHigh, data.nFileSizeLow));
  status.modified =
      TicksOf(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
  status.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  status.regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !status.link;
  return true;
}

// A file that has no name cannot be made on Windows: the draft gets the name
// "<journal>.draft", which the next holder of the file's lock clears when a crash left it, so
// that no commit lists the folder; a short name of its own, random, where that would pass the
// limit.
constexpr wchar_t kDraftSuffix[] = L".draft";
constexpr wchar_t kShortDraftPrefix[] = L".tessary-journal-";
constexpr wchar_t kShortDraftSuffix[] = L".tmp";
constexpr size_t kDraftDigits = 16;
constexpr size_t kLongestName = 255;
constexpr int kDraftTries = 16;

size_t NameStart(const Utf16String& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == Utf16String::npos ? 0 : slash + 1;
}

// Whether "<journal>.draft" is a name the folder takes.
bool FixedDraftFits(const Utf16String& path) {
  return path.size() - NameStart(path) + wcslen(kDraftSuffix) <= kLongestName;
}

Utf16String DraftName(const Utf16String& path, int attempt) {
  if (FixedDraftFits(path)) return path + kDraftSuffix;
  static LONG counter = 0;
  const uint64_t seed = (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount64() ^
                        (static_cast<uint64_t>(InterlockedIncrement(&counter)) << 20) ^
                        static_cast<uint64_t>(attempt);
  wchar_t digits[kDraftDigits + 1];
  swprintf(digits, kDraftDigits + 1, L"%016llx",
           static_cast<unsigned long long>(seed * 0x9E3779B97F4A7C15ull));
  return path.substr(0, NameStart(path)) + kShortDraftPrefix + digits + kShortDraftSuffix;
}

// A draft still open is marked for deletion, and so cannot be removed again here; a folder or
// a link at the name is not ours.
void RemoveDrafts(const Utf16String& path) {
  if (!FixedDraftFits(path)) return;
  const Utf16String draft = path + kDraftSuffix;
  const DWORD attributes = GetFileAttributesW(draft.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return;
  }
  DeleteFileW(draft.c_str());
}

// Marked for deletion while it is a draft, so that the system removes it when the handle goes,
// a process killed included.
bool MarkForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// Shared for deletion, so that the move that publishes it can take the name from under the
// open handle.
FILE* OpenDraftStream(const Utf16String& path, Draft& draft, Failure* why) {
  // Every allocation comes before the file exists: a shortage of memory leaves nothing.
  draft.target = path;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (int attempt = 0; attempt < kDraftTries && file == INVALID_HANDLE_VALUE; ++attempt) {
    draft.temporary = DraftName(path, attempt);
    file = CreateFileW(draft.temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && (error != ERROR_FILE_EXISTS || FixedDraftFits(path))) {
      break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    Refuse(why, ReasonForSystemError(error), error);
    return nullptr;
  }
  draft.pending = true;
  MarkForDeletion(file, true);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    DiscardDraft(draft);
    Refuse(why, TagReasonOutOfMemory, 0);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, "r+b");
  if (!stream) {
    _close(fd);
    DiscardDraft(draft);
    Refuse(why, TagReasonOutOfMemory, 0);
  }
  return stream;
}

// Without MOVEFILE_REPLACE_EXISTING: what stands at the name stays, and the move fails.
bool PublishDraft(FILE* stream, Draft& draft) {
  const HANDLE file = HandleOf(stream);
  if (std::fflush(stream) != 0 || file == INVALID_HANDLE_VALUE || !MarkForDeletion(file, false)) {
    return false;
  }
  if (!MoveFileExW(draft.temporary.c_str(), draft.target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    MarkForDeletion(file, true);
    SetLastError(error);
    return false;
  }
  draft.pending = false;
  return true;
}

void DiscardDraft(const Draft& draft) {
  DeleteFileW(draft.temporary.c_str());
}

#else

int FlagsFor(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY | O_NONBLOCK;
    case OpenMode::kUpdate:
      return O_RDWR | O_NONBLOCK;
    case OpenMode::kJournal:
      return O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
    case OpenMode::kCreateNew:
    case OpenMode::kDraft:
      return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  }
  return O_RDONLY;
}

// O_NONBLOCK only keeps the open itself from waiting on a FIFO; for the regular file that is
// all this accepts, reads and writes ignore it.
FILE* OpenStream(const Utf16String& path, OpenMode mode, Failure* why) {
  std::string name;
  if (!NativePath(path.data(), path.size(), name)) {
    Refuse(why, TagReasonNotFound, 0);
    return nullptr;
  }
  int fd = ::open(name.c_str(), FlagsFor(mode) | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (mode == OpenMode::kUpdate && (error == EACCES || error == EPERM)) {
      const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (reader >= 0) {
        ::close(reader);
        Refuse(why, TagReasonReadOnly, static_cast<uint32_t>(error));
        return nullptr;
      }
    }
    // A link where only a file of our own may stand is in the way, whatever it points at.
    const TagReason reason = mode == OpenMode::kJournal && error == ELOOP
                                 ? TagReasonJournalObstacle
                                 : ReasonForSystemError(static_cast<uint32_t>(error));
    Refuse(why, reason, static_cast<uint32_t>(error));
    return nullptr;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    Refuse(why, TagReasonNotAFile, 0);
    return nullptr;
  }
  const bool writes =
      mode == OpenMode::kUpdate || mode == OpenMode::kCreateNew || mode == OpenMode::kDraft;
  FILE* stream = ::fdopen(fd, writes ? "r+b" : "rb");
  if (!stream) {
    const int error = errno;
    ::close(fd);
    Refuse(why, TagReasonOutOfMemory, static_cast<uint32_t>(error));
  }
  return stream;
}

// Nothing but the open: a folder fails the first read, and Status tells what else it is.
std::unique_ptr<FileHandle> OpenForReading(const Utf16String& path, Failure* why) {
  std::string name;
  if (!NativePath(path.data(), path.size(), name)) {
    Refuse(why, TagReasonNotFound, 0);
    return nullptr;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const uint32_t error = static_cast<uint32_t>(errno);
    Refuse(why, ReasonForSystemError(error), error);
    return nullptr;
  }
  return WrapReadFile(fd);
}

bool InspectPath(const Utf16String& path, FileStatus& status, Failure* why) {
  std::string name;
  if (!NativePath(path.data(), path.size(), name)) return Refuse(why, TagReasonNotFound, 0);
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) {
    return Refuse(why, ReasonForSystemError(static_cast<uint32_t>(errno)),
                  static_cast<uint32_t>(errno));
  }
  status = FileStatus();
  StatusFromStat(info, status);
  return true;
}

// The draft's name, where the folder takes no file without a name: "<journal>.draft", made
// exclusively, which the next holder of the file's lock clears when a crash left it, so that
// no commit lists the folder; a short random name of its own where that would pass the limit.
constexpr char kDraftSuffix[] = ".draft";
constexpr char kShortDraftTemplate[] = ".tessary-journal-XXXXXX.tmp";
constexpr int kShortDraftSuffix = 4;  // ".tmp"

std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

std::string BaseName(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool FixedDraftFits(const std::string& name) {
  return BaseName(name).size() + sizeof kDraftSuffix - 1 <= NAME_MAX;
}

int CreateTemporary(const std::string& name, std::string& temporary) {
  if (FixedDraftFits(name)) {
    temporary = name + kDraftSuffix;
    return ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  temporary = FolderOf(name) + "/" + kShortDraftTemplate;
  return ::mkostemps(&temporary[0], kShortDraftSuffix, O_CLOEXEC);
}

// A draft of this user's only, a regular file, never through a link.
void RemoveDrafts(const Utf16String& path) {
  std::string name;
  if (!NativePath(path.data(), path.size(), name) || !FixedDraftFits(name)) return;
  const std::string draft = name + kDraftSuffix;
  struct stat info;
  if (::lstat(draft.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
    ::unlink(draft.c_str());
  }
}

// O_TMPFILE where the file system has it: a file that cannot be seen until it is linked, and
// that a crash before the link leaves nowhere. Elsewhere a temporary name, made as mkstemp
// does (0600, O_EXCL, so never through a link).
FILE* OpenDraftStream(const Utf16String& path, Draft& draft, Failure* why) {
  std::string name;
  if (!NativePath(path.data(), path.size(), name)) {
    Refuse(why, TagReasonNotFound, 0);
    return nullptr;
  }
  const std::string folder = FolderOf(name);
  draft.target = path;
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string temporary;
    fd = CreateTemporary(name, temporary);
    try {
      if (fd >= 0) draft.temporary = PathToUtf16(temporary);
    } catch (const std::bad_alloc&) {
      ::unlink(temporary.c_str());
      ::close(fd);
      throw;
    }
  }
  // What a temporary name leads to is known, so that only our draft is ever removed by it; a
  // file without a name needs no such look.
  struct stat info;
  if (fd < 0 || (!draft.temporary.empty() && ::fstat(fd, &info) != 0)) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    Refuse(why, ReasonForSystemError(static_cast<uint32_t>(error)), static_cast<uint32_t>(error));
    return nullptr;
  }
  if (!draft.temporary.empty()) {
    draft.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  }
  draft.pending = true;
  FILE* stream = ::fdopen(fd, "r+b");
  if (!stream) {
    const int error = errno;
    ::close(fd);
    DiscardDraft(draft);
    Refuse(why, TagReasonOutOfMemory, static_cast<uint32_t>(error));
  }
  return stream;
}

// A link never replaces what stands at the name: a file without a name gets one through
// /proc (or, for a process that may, by its descriptor); a temporary name is renamed without
// replacing, or linked and then removed where the file system cannot rename so.
bool PublishDraft(FILE* stream, Draft& draft) {
  std::string target, temporary;
  if (std::fflush(stream) != 0 || !NativePath(draft.target.data(), draft.target.size(), target)) {
    return false;
  }
  if (draft.temporary.empty()) {
    const int fd = fileno(stream);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int error = errno;
      if (error != ENOENT || ::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) != 0) {
        errno = error;
        return false;
      }
    }
  } else {
    if (!NativePath(draft.temporary.data(), draft.temporary.size(), temporary)) return false;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return false;
      if (::link(temporary.c_str(), target.c_str()) != 0) return false;
      ::unlink(temporary.c_str());
    }
  }
  draft.pending = false;
  return true;
}

// Only while the temporary name still leads to the draft: the folder may be shared.
void DiscardDraft(const Draft& draft) {
  std::string temporary;
  struct stat info;
  if (draft.temporary.empty() ||
      !NativePath(draft.temporary.data(), draft.temporary.size(), temporary) ||
      ::lstat(temporary.c_str(), &info) != 0 ||
      static_cast<uint64_t>(info.st_dev) != draft.identity.volume ||
      static_cast<uint64_t>(info.st_ino) != draft.identity.index) {
    return;
  }
  ::unlink(temporary.c_str());
}

#endif

class SystemFiles final : public FileSystem {
 public:
  std::unique_ptr<FileHandle> Open(const Utf16String& path, OpenMode mode,
                                   Failure* why = nullptr) override {
    if (mode == OpenMode::kDraft) {
      Draft draft;
      FILE* stream = OpenDraftStream(path, draft, why);
      return WrapStream(stream, BufferFor(mode), draft);
    }
    if (mode == OpenMode::kRead) return OpenForReading(path, why);
    return WrapStream(OpenStream(path, mode, why), BufferFor(mode));
  }
  bool Remove(const Utf16String& path) override { return RemoveFileAt(path.c_str()); }
  bool Exists(const Utf16String& path) override { return PathExists(path.c_str()); }
  bool Inspect(const Utf16String& path, FileStatus& status, Failure* why) override {
    return InspectPath(path, status, why);
  }
  bool SyncFolderOf(const Utf16String& path) override { return SyncFolder(path); }
  void RemoveLeftDrafts(const Utf16String& path) override { RemoveDrafts(path); }
  bool DraftsHaveNames() const override { return kDraftsHaveNames; }
};

// Made when the module loads: a function's static would be made at the first call, through
// the threads library's once, whose allocation a shortage of memory refuses.
SystemFiles systemFiles;

}  // namespace

FileSystem& SystemFileSystem() {
  return systemFiles;
}

size_t FileHandle::ReadAt(int64_t offset, void* buffer, size_t bytes) {
  return Seek(offset, SEEK_SET) ? Read(buffer, bytes) : 0;
}

const uint8_t* FileHandle::HeldBytes(int64_t, size_t) {
  return nullptr;
}

bool FileHandle::CanonicalPath(const Utf16String& openedAs, Utf16String& canonical, Failure* why) {
  return ::CanonicalPath(openedAs.c_str(), canonical, why);
}
