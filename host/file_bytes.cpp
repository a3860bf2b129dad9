/*
 * Tells what stands at a UTF-8 path and reads files in binary. The three readers are one chain:
 * ReadWholeFile asks ReadFileStart for SIZE_MAX bytes, which asks ReadFileRange for offset 0,
 * which appends chunks to the caller's string. File system look-ups take an error_code, so a
 * failed one yields kMissing or false.
 */
#include "host/file_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/unicode.h"
#include "platform/files.h"

namespace {

constexpr size_t kChunkSize = 1 << 16;

FileStream Open(const std::string& path, const char* mode) {
  return FileStream(OpenFileStream(PathToUtf16(path).c_str(), mode));
}

// Reads the stream in chunks until its end or `limit` bytes, handing each chunk on.
template <typename Consume>
bool ReadChunks(FILE* stream, size_t limit, Consume consume) {
  std::vector<char> buffer(kChunkSize);
  size_t total = 0;
  while (total < limit) {
    // Never asks beyond the limit: for 100000 bytes it reads 65536, then 34464.
    const size_t wanted = std::min(kChunkSize, limit - total);
    const size_t got = std::fread(buffer.data(), 1, wanted, stream);
    if (got > 0) consume(buffer.data(), got);
    total += got;
    // A short read means the end or an error; ferror below tells which.
    if (got < wanted) break;
  }
  return std::ferror(stream) == 0;
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(std::filesystem::u8path(path), error);
  // Links are followed, so a broken one is missing, as is a path whose look-up fails.
  if (error || !std::filesystem::exists(status)) return PathKind::kMissing;
  if (std::filesystem::is_regular_file(status)) return PathKind::kRegularFile;
  if (std::filesystem::is_directory(status)) return PathKind::kDirectory;
  return PathKind::kOther;
}

bool PathIsPresent(const std::string& path) {
  return KindOfPath(path) != PathKind::kMissing;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::u8path(a), std::filesystem::u8path(b), error);
}

bool ReadFileStart(const std::string& path, size_t count, std::string& bytes) {
  return ReadFileRange(path, 0, count, bytes);
}

bool ReadFileRange(const std::string& path, uint32_t offset, size_t count, std::string& bytes) {
  // A failed open thus leaves no old bytes; a failed read may leave part of the file.
  bytes.clear();
  FileStream stream = Open(path, "rb");
  if (!stream) return false;
  if (offset > 0 && std::fseek(stream.get(), static_cast<long>(offset), SEEK_SET) != 0) {
    return false;
  }
  return ReadChunks(stream.get(), count,
                    [&](const char* data, size_t size) { bytes.append(data, size); });
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  return ReadFileStart(path, SIZE_MAX, bytes);
}
