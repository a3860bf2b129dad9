// A file's size and modification time to the finest step the system keeps, read without
// opening the file: enough to tell whether a write reached it.
#pragma once

#include <cstdint>
#include <string>

struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds (Linux) or 100-nanosecond steps (Windows) since an epoch

  bool operator==(const FileStamp& other) const {
    return size == other.size && modified == other.modified;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file at a UTF-8 path (links followed); false when nothing can be reached.
bool StampOfFile(const std::string& path, FileStamp& stamp);
