/*
 * Opens, creates, removes, measures and flushes files named by UTF-16 paths, with one set of
 * functions for Windows and another for POSIX systems. On Windows the path goes to the wide calls
 * as it is; elsewhere NativePath first turns it into bytes, and a path it refuses fails before any
 * file is touched. The functions that report a Failure clear their output path first and turn
 * system error numbers into a TagReason through ReasonForSystemError. Nothing is kept between
 * calls, and a returned stream belongs to the caller.
 */
#include "platform/files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <string>

TagReason ReasonForSystemError(uint32_t error) {
  switch (error) {
    case 0:
      return TagReasonNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return TagReasonNotFound;
    case ERROR_ACCESS_DENIED:
      return TagReasonAccessDenied;
    case ERROR_WRITE_PROTECT:
      return TagReasonReadOnly;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return TagReasonInUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return TagReasonNoSpace;
    case ERROR_FILENAME_EXCED_RANGE:
    // Windows describes ERROR_BUFFER_OVERFLOW as a file name that is too long, hence its place
    // here.
    case ERROR_BUFFER_OVERFLOW:
      return TagReasonNameTooLong;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return TagReasonOutOfMemory;
    case ERROR_DIRECTORY:
    case ERROR_BAD_PATHNAME:
      return TagReasonNotAFile;
    case ERROR_READ_FAULT:
    case ERROR_CRC:
      return TagReasonReadError;
    case ERROR_WRITE_FAULT:
      return TagReasonWriteError;
    default:
      return TagReasonUnexpected;
  }
}

namespace {

// Asks for the size first, then for the text. The size counts the closing null and the text's
// length does not: "C:\a" asks for 5 and then returns 4. A second answer as large as the buffer
// means the path grew between the two calls, and the function fails.
bool LongFullPath(const Utf16Char* path, std::wstring& name) {
  DWORD length = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (length == 0) return false;
  std::wstring full(length + 1, L'\0');
  length = GetFullPathNameW(path, static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (length == 0 || length >= full.size()) return false;
  full.resize(length);
  // GetLongPathNameW looks the names up on disk, so a path where nothing exists fails here.
  length = GetLongPathNameW(full.c_str(), nullptr, 0);
  if (length == 0) return false;
  name.assign(length + 1, L'\0');
  length = GetLongPathNameW(full.c_str(), &name[0], static_cast<DWORD>(name.size()));
  if (length == 0 || length >= name.size()) return false;
  name.resize(length);
  return true;
}

// What one name in a path may hold, in UTF-16 units.
constexpr size_t kLongestComponent = 255;

// The run starts again at either separator: "C:\ab\cde" gives runs of 2, 2 and 3, so the answer is
// 3.
size_t LongestComponent(const std::wstring& path) {
  size_t longest = 0, run = 0;
  for (const wchar_t c : path) {
    run = c == L'\\' || c == L'/' ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// The full path of a device (CON, NUL, COM1) or of a volume is "\\.\<name>", with no folder
// after it.
bool NamesDevice(const std::wstring& full) {
  // "\\.\NUL" matches; "\\.\C:\a" does not, since a separator follows the first four characters.
  return full.compare(0, 4, L"\\\\.\\") == 0 && full.find_first_of(L"\\/", 4) == std::wstring::npos;
}

}  // namespace

bool CanonicalPath(const Utf16Char* path, Utf16String& canonical, Failure* why) {
  canonical.clear();
  // No access asked for: the handle only names the file, whoever else holds it open.
  const HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (why) *why = FailureOf(ReasonForSystemError(GetLastError()), GetLastError());
    return false;
  }
  const bool found = CanonicalPathByHandle(file, path, canonical, why);
  CloseHandle(file);
  return found;
}

bool CanonicalPathByHandle(void* file, const Utf16Char* path, Utf16String& canonical,
                           Failure* why) {
  canonical.clear();
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, &name[0], static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // When the buffer is too small the call returns the size it needs, closing null included. An
  // answer of 300 makes the buffer 301, and the second call then returns 299, which passes the
  // check below.
  if (length >= name.size()) {
    name.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, &name[0], static_cast<DWORD>(name.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  // Saved before LongFullPath runs, whose own calls would replace the error that `why` has to
  // report.
  const DWORD error = GetLastError();
  if (length == 0 || length >= name.size()) {
    // Where the handle's final path cannot be had (wine's, for a long one), the full path
    // with its long names stands in for it: links aside, it names the file alike.
    if (LongFullPath(path, name)) {
      canonical.assign(name.begin(), name.end());
      return true;
    }
    if (why) *why = FailureOf(ReasonForSystemError(error), error);
    return false;
  }
  name.resize(length);
  // "\\?\C:\..." and "\\?\UNC\server\..." back to the forms every call takes.
  if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    // The UNC form is tested first because it also begins with "\\?\"; cutting four characters
    // alone would leave "UNC\server\share" instead of "\\server\share".
    name = L"\\\\" + name.substr(8);
  } else if (name.compare(0, 4, L"\\\\?\\") == 0) {
    name = name.substr(4);
  }
  canonical.assign(name.begin(), name.end());
  return true;
}

NameMeasure FileNameMeasure() {
  return NameMeasure::kUtf16Units;
}

uint64_t CurrentUserId() {
  // Equals the owner that NativeStatus records on Windows, so comparing the two holds there.
  return 0;
}

bool AbsolutePath(const Utf16Char* path, Utf16String& absolute, Failure* why) {
  absolute.clear();
  if (path == nullptr || *path == 0) {
    if (why) *why = FailureOf(TagReasonNotFound);
    return false;
  }
  DWORD length = GetFullPathNameW(path, 0, nullptr, nullptr);
  std::wstring full(length + 1, L'\0');
  length = GetFullPathNameW(path, static_cast<DWORD>(full.size()), &full[0], nullptr);
  // Also catches a failure of the sizing call: its 0 leaves a buffer of one character, too small
  // for any path.
  if (length == 0 || length >= full.size()) {
    const DWORD error = GetLastError();
    // An error of 0 would map to TagReasonNone, a failure without a reason, so TagReasonNotFound
    // takes its place.
    if (why) *why = FailureOf(error ? ReasonForSystemError(error) : TagReasonNotFound, error);
    return false;
  }
  full.resize(length);
  // Named here, where the system's answer may not tell them: wine answers a name over the
  // limit as a missing file, and an open of CON with an error of its own.
  if (NamesDevice(full)) {
    if (why) *why = FailureOf(TagReasonNotAFile);
    return false;
  }
  if (LongestComponent(full) > kLongestComponent) {
    if (why) *why = FailureOf(TagReasonNameTooLong);
    return false;
  }
  absolute.assign(full.begin(), full.end());
  return true;
}

#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#endif

#ifdef _WIN32

FILE* OpenFileStream(const Utf16Char* path, const char* mode) {
  wchar_t wideMode[8] = {};
  // Stdio modes are plain ASCII, so widening each character is enough. Stopping at seven keeps the
  // last element zero as the terminator.
  for (int i = 0; i < 7 && mode[i]; ++i) wideMode[i] = static_cast<wchar_t>(mode[i]);
  return _wfopen(path, wideMode);
}

FILE* CreateNewFileStream(const Utf16Char* path) {
  // _O_EXCL makes the existence check and the creation one step, so no other process can slip a
  // file in between. _O_BINARY keeps line ends from being translated.
  const int fd = _wopen(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* stream = _fdopen(fd, "wb");
  // Until _fdopen succeeds the descriptor is still ours to close; afterwards fclose closes it with
  // the stream.
  if (!stream) _close(fd);
  return stream;
}

bool RemoveFileAt(const Utf16Char* path) {
  return _wunlink(path) == 0;
}

bool FlushToDisk(FILE* stream) {
  // The order matters: _commit writes out only what has already left the stdio buffer.
  return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
}

bool PathExists(const Utf16Char* path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

int SeekStream(FILE* stream, int64_t offset, int origin) {
  return _fseeki64(stream, offset, origin);
}

int64_t StreamPosition(FILE* stream) {
  return _ftelli64(stream);
}

int64_t StreamSize(FILE* stream) {
  return _filelengthi64(_fileno(stream));
}

#else

bool NativePath(const Utf16Char* path, size_t units, std::string& name) {
  // An embedded NUL would end the name early in the C calls and so reach a different file.
  return path && Utf16ToPath(path, units, name) && !name.empty() &&
         name.find('\0') == std::string::npos;
}

namespace {

// Closes the descriptor on every way out of the scope, unless fd was set to -1 to hand it over.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Reading opens only regular files: a FIFO would block the caller for ever, and a directory
// opens on Linux but reads nothing.
FILE* OpenFileStream(const Utf16Char* path, const char* mode) {
  std::string name;
  if (!NativePath(path, Utf16Length(path), name)) return nullptr;
  const std::string m(mode);
  // Only the two modes that need an existing file get the regular-file check; the others, which
  // may create one, go straight to fopen.
  if (m != "rb" && m != "r+b") return std::fopen(name.c_str(), mode);
  const int access = m == "rb" ? O_RDONLY : O_RDWR;
  Descriptor file{::open(name.c_str(), access | O_NONBLOCK | O_CLOEXEC)};
  struct stat info;
  // O_NONBLOCK only kept the open itself from waiting on a FIFO; for the regular file that is
  // all this accepts, reads and writes ignore it, so it can stay set.
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  FILE* stream = ::fdopen(file.fd, mode);
  // The stream owns the descriptor from here on. Without this the destructor would close it under
  // the stream.
  if (stream) file.fd = -1;
  return stream;
}

FILE* CreateNewFileStream(const Utf16Char* path) {
  std::string name;
  if (!NativePath(path, Utf16Length(path), name)) return nullptr;
  // Mode 0600 lets only the owner read or write the new file.
  const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* stream = ::fdopen(fd, "wb");
  if (!stream) ::close(fd);
  return stream;
}

bool RemoveFileAt(const Utf16Char* path) {
  std::string name;
  return NativePath(path, Utf16Length(path), name) && ::unlink(name.c_str()) == 0;
}

bool FlushToDisk(FILE* stream) {
  return std::fflush(stream) == 0 && ::fsync(fileno(stream)) == 0;
}

bool PathExists(const Utf16Char* path) {
  std::string name;
  struct stat info;
  // lstat looks at the link itself, so a link whose target is gone still counts as something at
  // the path.
  return NativePath(path, Utf16Length(path), name) && ::lstat(name.c_str(), &info) == 0;
}

int SeekStream(FILE* stream, int64_t offset, int origin) {
  static_assert(sizeof(off_t) == 8, "64-bit file offsets");
  return ::fseeko(stream, static_cast<off_t>(offset), origin);
}

int64_t StreamPosition(FILE* stream) {
  return static_cast<int64_t>(::ftello(stream));
}

int64_t StreamSize(FILE* stream) {
  struct stat info;
  // fstat sees only what has reached the system; flush the stream first if buffered writes must
  // count.
  if (::fstat(fileno(stream), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

TagReason ReasonForSystemError(uint32_t error) {
  switch (static_cast<int>(error)) {
    case 0:
      return TagReasonNone;
    case ENOENT:
    case ENOTDIR:
      return TagReasonNotFound;
    case EACCES:
    case EPERM:
      return TagReasonAccessDenied;
    case EROFS:
    case ETXTBSY:
      return TagReasonReadOnly;
    // The error that a non-blocking flock gives while another holder has the lock.
    case EWOULDBLOCK:
      return TagReasonHeldByWriter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return TagReasonNoSpace;
    case ENAMETOOLONG:
      return TagReasonNameTooLong;
    case ENOMEM:
    // Running out of file descriptors, in the process or the whole system, is reported like
    // running out of memory.
    case EMFILE:
    case ENFILE:
      return TagReasonOutOfMemory;
    case EISDIR:
    case ESPIPE:
    case ENXIO:
    case ENODEV:
      return TagReasonNotAFile;
    case EIO:
      return TagReasonReadError;
    default:
      return TagReasonUnexpected;
  }
}

bool CanonicalPath(const Utf16Char* path, Utf16String& canonical, Failure* why) {
  canonical.clear();
  std::string name;
  if (!NativePath(path, Utf16Length(path), name)) {
    if (why) *why = FailureOf(TagReasonNotFound);
    return false;
  }
  // With a null buffer realpath allocates the result by malloc, so it has to be released with
  // free. It also fails when a part of the path does not exist.
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(name.c_str(), nullptr), std::free);
  if (!resolved) {
    if (why) *why = FailureOf(ReasonForSystemError(static_cast<uint32_t>(errno)), errno);
    return false;
  }
  canonical = PathToUtf16(resolved.get());
  return true;
}

NameMeasure FileNameMeasure() {
  return NameMeasure::kUtf8Bytes;
}

uint64_t CurrentUserId() {
  // The effective user, which is the one that file access goes by.
  return static_cast<uint64_t>(::geteuid());
}

bool AbsolutePath(const Utf16Char* path, Utf16String& absolute, Failure* why) {
  absolute.clear();
  std::string name;
  if (path == nullptr || !NativePath(path, Utf16Length(path), name)) {
    if (why) *why = FailureOf(TagReasonNotFound);
    return false;
  }
  // name[0] can be read because NativePath refuses empty names. An absolute path is handed back in
  // its own UTF-16 units, without a round trip through bytes.
  if (name[0] == '/') {
    absolute = path;
    return true;
  }
  std::unique_ptr<char, void (*)(void*)> folder(::getcwd(nullptr, 0), std::free);
  if (!folder) {
    if (why) *why = FailureOf(ReasonForSystemError(static_cast<uint32_t>(errno)), errno);
    return false;
  }
  std::string joined = folder.get();
  // Adds a separator only where one is missing: "/" stays "/" and "/home/u" becomes "/home/u/".
  // Nothing is folded, so "../a" gives "/home/u/../a".
  if (joined.empty() || joined.back() != '/') joined += '/';
  absolute = PathToUtf16(joined) + path;
  return true;
}

#endif
