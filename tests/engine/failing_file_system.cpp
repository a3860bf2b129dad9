/*
 * Wraps a real file system and makes one chosen operation fail, the n-th of its kind. FailNth arms
 * the fault, and the file system and its open handles then ask Fails, which counts calls by kind
 * and names the one to refuse. Handles share their file system's counters, so a count runs across
 * all its files. Exists and AtEnd are passed on uncounted.
 */
#include "failing_file_system.h"

namespace {

// Passes every call to the real handle unless the file system says this one fails.
class FailingHandle final : public FileHandle {
 public:
  FailingHandle(FailingFileSystem& files, std::unique_ptr<FileHandle> real)
      : files_(files), real_(std::move(real)) {}

  size_t Read(void* buffer, size_t bytes) override {
    // A refused read returns 0 as at the end of the file, but the real position does not move and
    // AtEnd still answers for the real handle.
    return files_.Fails(FileOperation::kRead) ? 0 : real_->Read(buffer, bytes);
  }
  // A refused write of 9 bytes puts out 4 and returns that short count.
  size_t Write(const void* buffer, size_t bytes) override {
    // A failed write may still have put part of its bytes out, as a full disk does.
    if (files_.Fails(FileOperation::kWrite)) return real_->Write(buffer, bytes / 2);
    return real_->Write(buffer, bytes);
  }
  bool Seek(int64_t offset, int origin) override {
    // Fails is asked first, so a refused seek never reaches the real handle and the position stays
    // put.
    return !files_.Fails(FileOperation::kSeek) && real_->Seek(offset, origin);
  }
  int64_t Tell() override { return files_.Fails(FileOperation::kTell) ? -1 : real_->Tell(); }
  bool AtEnd() override { return real_->AtEnd(); }
  int64_t Size() override { return files_.Fails(FileOperation::kSize) ? -1 : real_->Size(); }
  bool Truncate(int64_t size) override {
    return !files_.Fails(FileOperation::kTruncate) && real_->Truncate(size);
  }
  bool Sync() override { return !files_.Fails(FileOperation::kSync) && real_->Sync(); }
  bool Identity(FileIdentity& identity) override {
    return !files_.Fails(FileOperation::kIdentity) && real_->Identity(identity);
  }
  LockResult Lock(bool exclusive) override {
    return files_.Fails(FileOperation::kLock) ? LockResult::kFailed : real_->Lock(exclusive);
  }
  bool Close() override {
    // The real handle is closed even when the close is to be reported as failed, so an injected
    // fault leaks no open file.
    const bool closed = real_->Close();
    return !files_.Fails(FileOperation::kClose) && closed;
  }

 private:
  // Not owned: the file system must outlive the handles it opened.
  FailingFileSystem& files_;
  std::unique_ptr<FileHandle> real_;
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
  };
  return kinds;
}

// Counting restarts here, so n is relative to this call: with 2, the next call of that kind passes
// and the one after fails. With 0 nothing fails, as counts start at 1.
void FailingFileSystem::FailNth(FileOperation kind, int n) {
  kind_ = kind;
  failAt_ = n;
  failed_ = false;
  seen_.clear();
}

int FailingFileSystem::Seen(FileOperation kind) const {
  // Uses find because operator[] would insert an entry, which a const method cannot do.
  auto found = seen_.find(kind);
  return found == seen_.end() ? 0 : found->second;
}

bool FailingFileSystem::Fails(FileOperation kind) {
  // Counts before deciding, so Seen includes refused calls and kinds that are not armed.
  const int count = ++seen_[kind];
  // Equality refuses a single call; later ones of the same kind pass again.
  if (kind != kind_ || count != failAt_) return false;
  failed_ = true;
  return true;
}

std::unique_ptr<FileHandle> FailingFileSystem::Open(const Utf16String& path, OpenMode mode) {
  // Refused before the real open, so the call can neither create nor empty a file.
  if (Fails(FileOperation::kOpen)) return nullptr;
  std::unique_ptr<FileHandle> real = real_.Open(path, mode);
  if (!real) return nullptr;
  return std::make_unique<FailingHandle>(*this, std::move(real));
}

bool FailingFileSystem::Remove(const Utf16String& path) {
  return !Fails(FileOperation::kRemove) && real_.Remove(path);
}

bool FailingFileSystem::Exists(const Utf16String& path) {
  return real_.Exists(path);
}

bool FailingFileSystem::SyncFolderOf(const Utf16String& path) {
  return !Fails(FileOperation::kSyncFolder) && real_.SyncFolderOf(path);
}
