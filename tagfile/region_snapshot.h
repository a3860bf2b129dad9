// A commit reads the file's metadata region once: a read-only view of the file that holds the
// region in memory, up to a limit, read with a few positioned reads (the block headers tell
// how far it reaches, and what it reads ahead to find the next one stops at the 4 KiB grid's
// next edge). libFLAC's chain read and the comparison of an in-place write with the
// old bytes are served from it; what lies past it is read from the file.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_system.h"

class RegionSnapshot final : public FileHandle {
 public:
  // `file` must outlive the view; `size`: its size as seen under the commit's lock.
  RegionSnapshot(FileHandle& file, int64_t size);
  // Reads the region; false, with LastError, when a read of the file failed.
  bool Load();
  // The bytes held, from the file's start.
  int64_t Held() const { return held_; }

  size_t Read(void* buffer, size_t bytes) override;
  size_t Write(const void*, size_t) override { return 0; }
  bool Seek(int64_t offset, int origin) override;
  int64_t Tell() override { return position_; }
  bool AtEnd() override { return atEnd_; }
  int64_t Size() override { return size_; }
  bool Truncate(int64_t) override { return false; }
  bool Sync() override { return false; }
  bool Identity(FileIdentity& identity) override { return file_.Identity(identity); }
  bool Status(FileStatus& status) override { return file_.Status(status); }
  bool Flush() override { return false; }
  bool Reserve(int64_t) override { return false; }
  uint32_t LastError() const override { return lastError_; }
  const uint8_t* HeldBytes(int64_t offset, size_t bytes) override;
  LockResult Lock(bool, bool) override { return LockResult::kFailed; }
  bool Close() override { return false; }
  bool Publish() override { return false; }

 private:
  // Holds the file's bytes up to `to` (within the size and the limit); with `ahead`, up to
  // the next edge of the 4 KiB grid, so that the next block's header is likely held too.
  bool Extend(int64_t to, bool ahead);

  FileHandle& file_;
  int64_t size_;
  // Room for all the view may hold, taken at once and never cleared: every byte used was read.
  std::unique_ptr<uint8_t[]> bytes_;
  int64_t room_ = 0;
  int64_t held_ = 0;
  int64_t position_ = 0;
  bool atEnd_ = false;
  uint32_t lastError_ = 0;
};
