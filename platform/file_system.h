// Every file operation the tag engine makes goes through this small interface: the system's
// own implementation lives here, and tests put a failing one in its place to show that no
// failure, at any point, costs a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/unicode.h"

// What names one file on its volume, whatever path reaches it: device and inode, or the volume
// serial number and the file index.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && index == other.index;
  }
};

enum class LockResult {
  kLocked,
  kBusy,  // another holder kept the lock past the wait
  kFailed,
};

// An open file. Reads and writes are buffered; positions are 64-bit.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Bytes read or written; fewer on an error or (reads) at the end.
  virtual size_t Read(void* buffer, size_t bytes) = 0;
  virtual size_t Write(const void* buffer, size_t bytes) = 0;
  // fseek's origins; false when the position cannot be had.
  virtual bool Seek(int64_t offset, int origin) = 0;
  // The position, or -1.
  virtual int64_t Tell() = 0;
  // Whether a read has met the end of the file.
  virtual bool AtEnd() = 0;
  // The size of the file on disk (buffered bytes not counted), or -1.
  virtual int64_t Size() = 0;
  virtual bool Truncate(int64_t size) = 0;
  // Writes out buffered bytes and asks the system to put the file's data on disk.
  virtual bool Sync() = 0;
  virtual bool Identity(FileIdentity& identity) = 0;
  // A lock that excludes every other holder (exclusive) or only exclusive ones (shared), on
  // the file itself, between processes and between handles of one process, held until the
  // handle closes. Waits a few seconds at most.
  virtual LockResult Lock(bool exclusive) = 0;
  // Ends the handle; false when bytes still buffered could not be written. A handle that was
  // not closed is dropped on destruction without writing what it still buffers.
  virtual bool Close() = 0;
};

enum class OpenMode {
  kRead,       // an existing regular file, read only
  kUpdate,     // an existing regular file, read and write, never truncated
  kCreateNew,  // a new file, write only; fails when anything stands at the path
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<FileHandle> Open(const Utf16String& path, OpenMode mode) = 0;
  // Removes a file or a link (never what the link points at).
  virtual bool Remove(const Utf16String& path) = 0;
  // Whether anything, a link included, stands at the path.
  virtual bool Exists(const Utf16String& path) = 0;
  // Puts the folder holding `path` on disk, so that a file created or removed there stays so.
  virtual bool SyncFolderOf(const Utf16String& path) = 0;
};

// The system's files.
FileSystem& SystemFileSystem();
