/*
 * Wraps the real file system and makes one chosen operation fail, so that callers can be tested at
 * each step of their file work. FailNth picks the kind and the count; every counted call goes
 * through FailingFileSystem::Fails, which counts it, runs a waiting hook and decides whether this
 * is the one. Open wraps each real handle in a FailingHandle that asks the same file system, so
 * counts run on across handles. Handles and paths that don't match the suffix pass through
 * uncounted, except for folder syncs, which are counted for any path.
 */
#include "failing_file_system.h"

#include "platform/files.h"

namespace {

// Passes every call to the real handle unless the file system says this one fails.
class FailingHandle final : public FileHandle {
 public:
  FailingHandle(FailingFileSystem& files, std::unique_ptr<FileHandle> real, bool concerned)
      : files_(files), real_(std::move(real)), concerned_(concerned) {}

  size_t Read(void* buffer, size_t bytes) override {
    // An injected failure returns 0, as a read at the end of the file does. A caller can tell them
    // apart only by AtEnd or LastError.
    return Fails(FileOperation::kRead) ? 0 : real_->Read(buffer, bytes);
  }
  size_t Write(const void* buffer, size_t bytes) override {
    // A failed write may still have put part of its bytes out, as a full disk does: whole
    // pages of the file, as the system writes them, about half of what was asked.
    if (Fails(FileOperation::kWrite)) {
      const int64_t at = real_->Tell();
      constexpr int64_t kPage = 4096;
      // Rounds the middle of the request down to a page boundary of the file. A write of 10000
      // bytes at 0 gives 5000, then 4096, so 4096 bytes go out.
      const int64_t end = at < 0 ? 0 : (at + static_cast<int64_t>(bytes / 2)) / kPage * kPage;
      // Rounding can land before the start: 4000 bytes at 1000 give 3000, rounded to 0, and then
      // nothing is written.
      const size_t part = end > at ? static_cast<size_t>(end - at) : 0;
      real_->Write(buffer, part);
      // Flushed so that the partial data is in the file even if the caller now gives up on the
      // handle.
      real_->Flush();
      return part;
    }
    return real_->Write(buffer, bytes);
  }
  bool Seek(int64_t offset, int origin) override {
    // The failure is decided first, so a failed seek leaves the real position where it was.
    return !Fails(FileOperation::kSeek) && real_->Seek(offset, origin);
  }
  int64_t Tell() override { return Fails(FileOperation::kTell) ? -1 : real_->Tell(); }
  bool AtEnd() override { return real_->AtEnd(); }
  int64_t Size() override { return Fails(FileOperation::kSize) ? -1 : real_->Size(); }
  bool Truncate(int64_t size) override {
    return !Fails(FileOperation::kTruncate) && real_->Truncate(size);
  }
  bool Sync() override { return !Fails(FileOperation::kSync) && real_->Sync(); }
  bool Identity(FileIdentity& identity) override {
    return !Fails(FileOperation::kIdentity) && real_->Identity(identity);
  }
  bool Status(FileStatus& status) override {
    return !Fails(FileOperation::kStatus) && real_->Status(status);
  }
  bool Flush() override { return real_->Flush(); }
  bool Reserve(int64_t size) override {
    return !Fails(FileOperation::kReserve) && real_->Reserve(size);
  }
  // After one injected failure this handle keeps reporting the injected error, because the flag is
  // not reset.
  uint32_t LastError() const override { return injected_ ? files_.Error() : real_->LastError(); }
  LockResult Lock(bool exclusive, bool wait) override {
    // Noted for each lock request, also on handles that are never made to fail.
    files_.NoteLock(wait);
    return Fails(FileOperation::kLock) ? LockResult::kFailed : real_->Lock(exclusive, wait);
  }
  bool Close() override {
    // The real handle is closed in either case, so an injected failure doesn't leave the file
    // open.
    const bool closed = real_->Close();
    return !Fails(FileOperation::kClose) && closed;
  }
  bool Publish() override { return !Fails(FileOperation::kPublish) && real_->Publish(); }
  bool CanonicalPath(const Utf16String& openedAs, Utf16String& canonical, Failure* why) override {
    return real_->CanonicalPath(openedAs, canonical, why);
  }

 private:
  bool Fails(FileOperation kind) {
    // A handle that is not concerned stops here and doesn't advance the count.
    if (!concerned_ || !files_.Fails(kind)) return false;
    injected_ = true;
    return true;
  }

  // Held by reference, so the file system must outlive the handles it opened.
  FailingFileSystem& files_;
  std::unique_ptr<FileHandle> real_;
  bool concerned_;
  bool injected_ = false;
};

}  // namespace

const std::vector<std::pair<FileOperation, std::string>>& AllFileOperations() {
  static const std::vector<std::pair<FileOperation, std::string>> kinds = {
      {FileOperation::kOpen, "open"},
      {FileOperation::kRead, "read"},
      {FileOperation::kWrite, "write"},
      {FileOperation::kSeek, "seek"},
      {FileOperation::kTell, "tell"},
      {FileOperation::kSize, "size"},
      {FileOperation::kTruncate, "truncate"},
      {FileOperation::kSync, "sync"},
      {FileOperation::kIdentity, "identity"},
      {FileOperation::kClose, "close"},
      {FileOperation::kRemove, "remove"},
      {FileOperation::kLock, "lock"},
      {FileOperation::kSyncFolder, "sync folder"},
      {FileOperation::kStatus, "status"},
      {FileOperation::kReserve, "reserve"},
      {FileOperation::kInspect, "inspect"},
      {FileOperation::kPublish, "publish"},
  };
  return kinds;
}

void FailingFileSystem::FailNth(FileOperation kind, int n) {
  kind_ = kind;
  failAt_ = n;
  failed_ = false;
  // Counting starts again at 1. A hook set earlier keeps its old target count, so call this before
  // BeforeNth.
  seen_.clear();
}

int FailingFileSystem::Seen(FileOperation kind) const {
  auto found = seen_.find(kind);
  return found == seen_.end() ? 0 : found->second;
}

void FailingFileSystem::BeforeNth(FileOperation kind, int n, std::function<void()> action) {
  hookKind_ = kind;
  // Counts from now: after 3 reads, n = 1 means the fourth read.
  hookAt_ = n + Seen(kind);
  hook_ = std::move(action);
}

bool FailingFileSystem::Fails(FileOperation kind) {
  const int count = ++seen_[kind];
  if (hook_ && kind == hookKind_ && count == hookAt_) {
    // The hook is taken out before it runs, so it fires once and file operations made by the
    // action can't start it again.
    std::function<void()> action = std::move(hook_);
    hook_ = nullptr;
    action();
  }
  // Only the exact count fails; later calls of the same kind succeed again.
  if (kind != kind_ || count != failAt_) return false;
  failed_ = true;
  return true;
}

bool FailingFileSystem::Concerns(const Utf16String& path) const {
  // The length test comes first, as the subtraction would wrap around for a path shorter than the
  // suffix.
  return suffix_.empty() ||
         (path.size() >= suffix_.size() &&
          path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_) == 0);
}

std::unique_ptr<FileHandle> FailingFileSystem::Open(const Utf16String& path, OpenMode mode,
                                                    Failure* why) {
  const bool concerned = Concerns(path);
  // Decided before the real open, so a failing open neither creates nor changes a file.
  if (concerned && Fails(FileOperation::kOpen)) {
    if (why) *why = FailureOf(ReasonForSystemError(error_), error_);
    return nullptr;
  }
  std::unique_ptr<FileHandle> real = real_.Open(path, mode, why);
  if (!real) return nullptr;
  return std::make_unique<FailingHandle>(*this, std::move(real), concerned);
}

bool FailingFileSystem::Remove(const Utf16String& path) {
  return !(Concerns(path) && Fails(FileOperation::kRemove)) && real_.Remove(path);
}

bool FailingFileSystem::Inspect(const Utf16String& path, FileStatus& status, Failure* why) {
  if (Concerns(path) && Fails(FileOperation::kInspect)) {
    if (why) *why = FailureOf(ReasonForSystemError(error_), error_);
    return false;
  }
  return real_.Inspect(path, status, why);
}

bool FailingFileSystem::Exists(const Utf16String& path) {
  return real_.Exists(path);
}

bool FailingFileSystem::SyncFolderOf(const Utf16String& path) {
  return !Fails(FileOperation::kSyncFolder) && real_.SyncFolderOf(path);
}
