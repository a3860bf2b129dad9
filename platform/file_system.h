// Every file operation a TagFile makes goes through this small interface: the system's
// own implementation lives here, and tests put a failing one in its place to show that no
// failure, at any point, costs a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/failure.h"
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

// What the system says of a file: through an open handle, or of a name without following it.
struct FileStatus {
  FileIdentity identity;
  int64_t size = -1;
  int64_t modified = 0;         // nanoseconds since the epoch (100 ns ticks on Windows)
  uint64_t owner = 0;           // the owner's user id; 0 where the system has none to compare
  bool regular = false;         // a regular file (a link, a folder, a device or a pipe is not)
  bool link = false;            // a symbolic link or another reparse point
  bool othersMayWrite = false;  // the group or anyone else may write it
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
  // Reads at `offset` with one system call where the system has positioned reads, else as
  // Seek and Read do; the position afterwards is unspecified. Fewer bytes on an error or at
  // the end (AtEnd is not set).
  virtual size_t ReadAt(int64_t offset, void* buffer, size_t bytes);
  // The file's bytes [offset, offset + bytes) where the handle holds all of them in memory,
  // valid until the handle changes; else null (so for every handle of the system's).
  virtual const uint8_t* HeldBytes(int64_t offset, size_t bytes);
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
  virtual bool Status(FileStatus& status) = 0;
  // Hands buffered bytes to the system, without waiting for the disk.
  virtual bool Flush() = 0;
  // Makes sure the file can grow to `size` bytes without running out of space, before any of
  // its bytes change: space allocated past its end where the system can, else the file
  // extended with zeros. A failed reservation leaves the file's size as it was.
  virtual bool Reserve(int64_t size) = 0;
  // The system's error number of the last operation that failed, 0 when it gave none.
  virtual uint32_t LastError() const = 0;
  // A lock that excludes every other holder (exclusive) or only exclusive ones (shared), on
  // the file itself, between processes and between handles of one process, held until the
  // handle closes. With `wait`, waits a few seconds at most; without, tries once.
  virtual LockResult Lock(bool exclusive, bool wait) = 0;
  // Ends the handle; false when bytes still buffered could not be written. A handle that was
  // not closed is dropped on destruction without writing what it still buffers.
  virtual bool Close() = 0;
  // The canonical path (CanonicalPath of files.h) of the file this handle has open, which was
  // opened by `openedAs`: asked of the open file where the system can tell it, else of the path.
  virtual bool CanonicalPath(const Utf16String& openedAs, Utf16String& canonical, Failure* why);
  // Gives a file opened as a draft (OpenMode::kDraft) the path it was opened for, once its
  // bytes are on disk; fails, leaving it a draft, when anything stands at the path. The
  // folder is not put on disk: FileSystem::SyncFolderOf does that.
  virtual bool Publish() = 0;
};

enum class OpenMode {
  kRead,       // an existing file, read only, by positioned reads; what it is is not looked
               // at (a folder or a pipe fails its first read): Status tells a regular file
  kUpdate,     // an existing regular file, read and write, never truncated
  kCreateNew,  // a new file only its owner may read or write, read and write; fails when
               // anything, a link included, stands at the path
  kJournal,    // an existing file, read only, never through a link and never waiting on a pipe
  kDraft,      // a new file in the path's folder that only its owner may read or write, read
               // and write, that appears at the path only once FileHandle::Publish gives it
               // the path (until then it has no name, or a temporary one); a draft never
               // published goes with its handle
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Null when the file cannot be opened, with the reason in `why` when it is given: an update
  // of anything but a regular file fails with TagReasonNotAFile (a read on Windows too), an
  // update of a file that can only be read with TagReasonReadOnly.
  virtual std::unique_ptr<FileHandle> Open(const Utf16String& path, OpenMode mode,
                                           Failure* why = nullptr) = 0;
  // Removes a file or a link (never what the link points at).
  virtual bool Remove(const Utf16String& path) = 0;
  // Whether anything, a link included, stands at the path.
  virtual bool Exists(const Utf16String& path) = 0;
  // What stands at the path, a link not followed; false with the reason (NotFound when
  // nothing does).
  virtual bool Inspect(const Utf16String& path, FileStatus& status, Failure* why) = 0;
  // Puts the folder holding `path` on disk, so that a file created or removed there stays so.
  virtual bool SyncFolderOf(const Utf16String& path) = 0;
  // Removes the temporary files that drafts for `path` left when their process ended before
  // publishing them (a draft without a name leaves nothing). Only for a caller that holds the
  // lock every writer of such drafts holds.
  virtual void RemoveLeftDrafts(const Utf16String& path) = 0;
  // Whether a draft whose process died may stand under a temporary name on any file system
  // here (Windows names every draft); false where only a file system without unnamed files
  // gives one a name.
  virtual bool DraftsHaveNames() const = 0;
};

// The system's files.
FileSystem& SystemFileSystem();
