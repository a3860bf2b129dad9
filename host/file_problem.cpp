/*
 * Answers what stands at a path and reads or writes whole files, giving any failure as a short
 * phrase for the user. FileKindProblem is the base of the other file functions: reading goes ahead
 * only when it returns an empty string, while writing takes from it only the refusal of a folder.
 * Names are UTF-8 strings here and become UTF-16 only where a stream is opened or a file removed.
 */
#include "host/file_problem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/unicode.h"
#include "host/error_text.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunkSize = 1 << 16;

FileStream Open(const std::string& path, const char* mode) {
  return FileStream(OpenFileStream(PathToUtf16(path).c_str(), mode));
}

// not_a_directory counts as missing too: it is what a path like "song.flac/x" gives when
// "song.flac" is a file.
bool IsMissing(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::string OtherKind(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "not a regular file (a named pipe)";
    case fs::file_type::socket:
      return "not a regular file (a socket)";
    case fs::file_type::block:
    case fs::file_type::character:
      return "not a regular file (a device)";
    default:
      return "not a regular file";
  }
}

}  // namespace

std::string FileKindProblem(const std::string& path) {
  const fs::path name = fs::u8path(path);
  std::error_code error;
  const fs::file_status own = fs::symlink_status(name, error);
  // A missing name is handled whether it arrives as an error code or as a status that does not
  // exist; other errors, such as denied access, keep their own text.
  if (error && !IsMissing(error)) return ErrorText(error);
  if (error || !fs::exists(own)) return "no such file";
  const fs::file_status target = fs::status(name, error);
  // The link itself exists but its target does not. A link that fails otherwise, such as one in a
  // loop, falls through to the error text below.
  if (fs::is_symlink(own) && (error ? IsMissing(error) : !fs::exists(target))) {
    return "a broken symbolic link";
  }
  if (error) return ErrorText(error);
  if (fs::is_regular_file(target)) return std::string();
  if (fs::is_directory(target)) return "is a folder";
  return OtherKind(target.type());
}

bool NameCanBePassed(const std::string& path) {
  const Utf16String wide = PathToUtf16(path);
  std::string back;
  // Bytes that are not valid Unicode may convert with replacements, so only an exact round trip
  // proves that the name survives.
  return Utf16ToPath(wide.data(), wide.size(), back) && back == path;
}

bool ReadFileOrReason(const std::string& path, size_t limit, std::string& bytes,
                      std::string& reason) {
  bytes.clear();
  reason = FileKindProblem(path);
  if (!reason.empty()) return false;
  errno = 0;
  FileStream stream = Open(path, "rb");
  if (!stream) {
    reason = WithReason("the file could not be read", ErrorText(errno));
    return false;
  }
  std::vector<char> buffer(kChunkSize);
  while (bytes.size() < limit) {
    // With a limit of 100000 the reads ask for 65536 and then 34464 bytes, so the limit is met
    // exactly and never passed.
    const size_t wanted = std::min(buffer.size(), limit - bytes.size());
    const size_t got = std::fread(buffer.data(), 1, wanted, stream.get());
    bytes.append(buffer.data(), got);
    if (got < wanted) break;
  }
  if (std::ferror(stream.get())) {
    reason = WithReason("the file could not be read", ErrorText(errno));
    return false;
  }
  return true;
}

bool WriteFileOrReason(const std::string& path, const std::string& bytes, std::string& reason) {
  const std::string kind = FileKindProblem(path);
  // "no such file" must not stop the write, since that is the usual state of a file about to be
  // created.
  if (kind == "is a folder") {
    reason = kind;
    return false;
  }
  errno = 0;
  FileStream stream = Open(path, "wb");
  if (!stream) {
    reason = ErrorText(errno);
    return false;
  }
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size();
  // Buffered bytes may fail to reach the disk only at the close, so its result counts as well.
  // release() keeps the stream's owner from closing it a second time, and the file is closed
  // before it is removed below, as Windows needs.
  const bool closed = std::fclose(stream.release()) == 0;
  if (written && closed) return true;
  reason = ErrorText(errno);
  RemoveFileAt(PathToUtf16(path).c_str());
  return false;
}
