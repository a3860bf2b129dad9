/*
 * Fills a stamp from a single query by path; a failed query returns before the stamp is touched,
 * so the caller's old values stay.
 */
#include "platform/file_stamp.h"

#ifdef _WIN32
#include <windows.h>

#include "core/unicode.h"
#include "platform/native_file.h"

bool StampOfFile(const std::string& path, FileStamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Utf16FromUtf8(path).c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  stamp.size = JoinedHalves(data.nFileSizeHigh, data.nFileSizeLow);
  stamp.modified = TicksOf(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
  return true;
}

#else
#include <sys/stat.h>

bool StampOfFile(const std::string& path, FileStamp& stamp) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  stamp.size = static_cast<uint64_t>(info.st_size);
  // Widened before the multiplication, so the product is 64-bit: 2 s and 5 ns give 2000000005.
  stamp.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

#endif
