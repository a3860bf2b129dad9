#include "host/file_problem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/unicode.h"
#include "host/error_text.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// A probe of this size meets a full disk even where an empty file can still be created.
constexpr size_t kProbeSize = 1 << 16;
constexpr int kProbeNames = 16;
constexpr char kProbeSuffix[] = ".tessary-probe";

FileStream Open(const std::string& path, const char* mode) {
  return FileStream(OpenFileStream(PathToUtf16(path).c_str(), mode));
}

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

std::string Parenthesised(const std::string& what, const std::string& reason) {
  return reason.empty() ? what : what + " (" + reason + ")";
}

bool IsFullDisk(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

// Whether a new file can be made in the folder and written: empty, or the reason.
std::string ProbeFolder(const std::string& path) {
  for (int i = 0; i < kProbeNames; ++i) {
    const std::string probe = path + kProbeSuffix + (i == 0 ? "" : std::to_string(i));
    errno = 0;
    const Utf16String wide = PathToUtf16(probe);
    FileStream stream(CreateNewFileStream(wide.c_str()));
    if (!stream) {
      const int error = errno;
      if (error == EEXIST) continue;
      if (IsFullDisk(error)) return ErrorText(error);
      return Parenthesised("no file can be made in its folder", ErrorText(error));
    }
    const std::vector<char> zeros(kProbeSize, 0);
    errno = 0;
    const bool written = std::fwrite(zeros.data(), 1, zeros.size(), stream.get()) == zeros.size() &&
                         std::fflush(stream.get()) == 0;
    const int error = errno;
    std::fclose(stream.release());
    RemoveFileAt(wide.c_str());
    if (written) return std::string();
    return IsFullDisk(error)
               ? ErrorText(error)
               : Parenthesised("a file in its folder cannot be written", ErrorText(error));
  }
  return std::string();
}

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::u8path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.u8string();
}

}  // namespace

std::string FileKindProblem(const std::string& path) {
  const fs::path name = fs::u8path(path);
  std::error_code error;
  const fs::file_status own = fs::symlink_status(name, error);
  if (error && !IsMissing(error)) return ErrorText(error);
  if (error || !fs::exists(own)) return "no such file";
  const fs::file_status target = fs::status(name, error);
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
  return Utf16ToPath(wide.data(), wide.size(), back) && back == path;
}

std::string WriteProblem(const std::string& path, uint64_t newBytes) {
  errno = 0;
  if (!Open(path, "r+b")) return ErrorText(errno);
  std::string problem = ProbeFolder(path);
  if (!problem.empty()) return problem;
  std::error_code error;
  const fs::space_info space = fs::space(fs::u8path(FolderOf(path)), error);
  const uintmax_t size = fs::file_size(fs::u8path(path), error);
  if (!error && space.available < size + newBytes) return ErrorText(ENOSPC);
  return std::string();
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
  std::vector<char> buffer(kProbeSize);
  while (bytes.size() < limit) {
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
  const bool closed = std::fclose(stream.release()) == 0;
  if (written && closed) return true;
  reason = ErrorText(errno);
  RemoveFileAt(PathToUtf16(path).c_str());
  return false;
}
