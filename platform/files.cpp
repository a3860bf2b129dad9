#include "platform/files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#endif

#ifdef _WIN32

FILE* OpenFileStream(const Utf16Char* path, const char* mode) {
  wchar_t wideMode[8] = {};
  for (int i = 0; i < 7 && mode[i]; ++i) wideMode[i] = static_cast<wchar_t>(mode[i]);
  return _wfopen(path, wideMode);
}

FILE* CreateNewFileStream(const Utf16Char* path) {
  const int fd = _wopen(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* stream = _fdopen(fd, "wb");
  if (!stream) _close(fd);
  return stream;
}

bool RemoveFileAt(const Utf16Char* path) {
  return _wunlink(path) == 0;
}

bool FlushToDisk(FILE* stream) {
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
  return path && Utf16ToPath(path, units, name) && !name.empty() &&
         name.find('\0') == std::string::npos;
}

namespace {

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
  if (m != "rb" && m != "r+b") return std::fopen(name.c_str(), mode);
  const int access = m == "rb" ? O_RDONLY : O_RDWR;
  Descriptor file{::open(name.c_str(), access | O_NONBLOCK | O_CLOEXEC)};
  struct stat info;
  // O_NONBLOCK only kept the open itself from waiting on a FIFO; for the regular file that is
  // all this accepts, reads and writes ignore it, so it can stay set.
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  FILE* stream = ::fdopen(file.fd, mode);
  if (stream) file.fd = -1;
  return stream;
}

FILE* CreateNewFileStream(const Utf16Char* path) {
  std::string name;
  if (!NativePath(path, Utf16Length(path), name)) return nullptr;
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
  if (::fstat(fileno(stream), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

#endif
