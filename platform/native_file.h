// The system's own file objects (a descriptor, or a Windows handle) and the few calls the file
// handles of this folder make on them directly: status, locks, positioned reads and the
// canonical path of an open file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/failure.h"
#include "core/unicode.h"
#include "platform/file_system.h"

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE

// A number the system gives in two 32-bit halves (a size, a file index), as one.
uint64_t JoinedHalves(uint32_t high, uint32_t low);
// A FILETIME's two halves as one count of 100 ns ticks.
int64_t TicksOf(uint32_t high, uint32_t low);
#else
#include <sys/stat.h>

using NativeFile = int;  // a descriptor

// What stat or lstat said, as FileStatus has it.
void StatusFromStat(const struct stat& info, FileStatus& status);
#endif

// errno, or GetLastError on Windows, as the failed call left it.
uint32_t SystemErrorNow();

bool NativeStatus(NativeFile file, FileStatus& status);

// One try at the lock of FileHandle::Lock; `busy` when another holder has it.
bool NativeTryLock(NativeFile file, bool exclusive, bool& busy);
// Released before the file closes, so that the next holder need not wait for the system to
// notice the close (where the close alone does not release it at once).
void NativeUnlock(NativeFile file);
// FileHandle::Lock over NativeTryLock: with `wait`, retried for a few seconds.
LockResult NativeLock(NativeFile file, bool exclusive, bool wait);

// What the system's file handles share: the error of the last call that failed, as the
// system gave it, and the lock on their native file.
class NativeFileHandle : public FileHandle {
 public:
  uint32_t LastError() const final { return lastError_; }

 protected:
  // `done` as it is; when false, the system's error of the call that failed is kept.
  bool Note(bool done);
  // The error of a failure the handle finds itself, or that a call handed back.
  void NoteError(uint32_t error) { lastError_ = error; }
  // FileHandle::Lock of `file`, the error kept when it fails.
  LockResult LockNative(NativeFile file, bool exclusive, bool wait);
  // Releases the lock where the handle holds one, before `file` closes.
  void UnlockNative(NativeFile file);

 private:
  uint32_t lastError_ = 0;
  bool locked_ = false;
};

// Reads up to `bytes` at `offset` without moving any position; the bytes read, fewer only at
// the end of the file, or -1 with `error` set.
int64_t NativeReadAt(NativeFile file, void* buffer, size_t bytes, int64_t offset, uint32_t& error);

// NativeReadAt into `buffer`, and in the same call on into `more` with up to `moreBytes` of what
// follows, where the system reads into two places at once (elsewhere `more` gets nothing); the
// bytes read in all, or -1 with `error` set.
int64_t NativeReadAtAndOn(NativeFile file, void* buffer, size_t bytes, void* more, size_t moreBytes,
                          int64_t offset, uint32_t& error);

// CanonicalPath of the file open as `file`, which was opened by `openedAs`: asked of the open
// file where the system tells it in one call, else of the path.
bool NativeCanonicalPath(NativeFile file, const Utf16String& openedAs, Utf16String& canonical,
                         Failure* why);
