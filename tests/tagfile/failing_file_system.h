// A FileSystem over the real one that fails the N-th operation of one kind, for fault tests
// that try every N: TagFile must report the failure truthfully and leave the file old or
// new, whichever operation it was.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/system.h"

enum class FileOperation {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kTell,
  kSize,
  kTruncate,
  kSync,
  kIdentity,
  kClose,
  kRemove,
  kLock,
  kSyncFolder,
  kStatus,
  kReserve,
  kInspect,
  kPublish,
};

// Every kind, with its name for failure messages.
const std::vector<std::pair<FileOperation, std::string>>& AllFileOperations();

class FailingFileSystem final : public FileSystem {
 public:
  // Fails the `n`-th operation of `kind` from now on (1 for the next one); 0 fails none.
  void FailNth(FileOperation kind, int n);
  // Operations of each kind seen since the last FailNth, and whether the failure was made.
  int Seen(FileOperation kind) const;
  bool Failed() const { return failed_; }
  // The system error the failed operation reports (EIO unless set).
  void FailWith(uint32_t error) { error_ = error; }
  uint32_t Error() const { return error_; }
  // Fails only operations on paths that end in `suffix` (all paths when empty).
  void OnlyPathsEndingIn(const Utf16String& suffix) { suffix_ = suffix; }
  bool Concerns(const Utf16String& path) const;
  // Runs `action` just before the `n`-th operation of `kind` (counted as FailNth counts),
  // as another program would act at that moment; it does not fail the operation.
  void BeforeNth(FileOperation kind, int n, std::function<void()> action);
  // Whether each lock asked for so far was allowed to wait, in order.
  const std::vector<bool>& LockWaits() const { return lockWaits_; }
  void NoteLock(bool wait) { lockWaits_.push_back(wait); }

  std::unique_ptr<FileHandle> Open(const Utf16String& path, OpenMode mode,
                                   Failure* why = nullptr) override;
  bool Remove(const Utf16String& path) override;
  bool Exists(const Utf16String& path) override;
  bool SyncFolderOf(const Utf16String& path) override;
  bool Inspect(const Utf16String& path, FileStatus& status, Failure* why) override;
  void RemoveLeftDrafts(const Utf16String& path) override { real_.RemoveLeftDrafts(path); }
  bool DraftsHaveNames() const override { return real_.DraftsHaveNames(); }

  // True when this operation is the one to fail; counts it either way.
  bool Fails(FileOperation kind);

 private:
  FileSystem& real_ = SystemFileSystem();
  FileOperation kind_ = FileOperation::kOpen;
  int failAt_ = 0;
  bool failed_ = false;
  std::map<FileOperation, int> seen_;
  FileOperation hookKind_ = FileOperation::kOpen;
  int hookAt_ = 0;
  std::function<void()> hook_;
  std::vector<bool> lockWaits_;
  uint32_t error_ = kIsWindows ? 30 : 5;  // ERROR_READ_FAULT, EIO
  Utf16String suffix_;
};
