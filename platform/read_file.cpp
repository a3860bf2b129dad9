// Reads come in two sizes: libFLAC asks for a block header, a length or a short field at a time,
// which a buffer serves, and for a picture's data in one piece, which goes straight into the
// caller's memory. The first fill takes what most files' metadata needs; later ones start at a
// page and grow while misses follow each other, so that a long comment block costs few reads
// and a header after a large picture costs a page.
#include "platform/read_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#include <cerrno>
#endif

namespace {

constexpr size_t kFirstFill = size_t{8} * 1024;
constexpr size_t kPage = size_t{4} * 1024;
constexpr size_t kCapacity = size_t{16} * 1024;

#ifdef _WIN32
constexpr uint32_t kNotWritable = ERROR_ACCESS_DENIED;
constexpr uint32_t kBadPosition = ERROR_NEGATIVE_SEEK;
void CloseNative(NativeFile file) {
  CloseHandle(file);
}
#else
constexpr uint32_t kNotWritable = EBADF;
constexpr uint32_t kBadPosition = EINVAL;
void CloseNative(NativeFile file) {
  ::close(file);
}
#endif

class ReadHandle final : public NativeFileHandle {
 public:
  explicit ReadHandle(NativeFile file) : file_(file) {}
  ~ReadHandle() override {
    if (open_) Close();
  }

  size_t Read(void* buffer, size_t bytes) override;
  size_t Write(const void*, size_t) override { return Refuse(), 0; }
  bool Seek(int64_t offset, int origin) override;
  int64_t Tell() override { return position_; }
  bool AtEnd() override { return atEnd_; }
  int64_t Size() override {
    FileStatus status;
    return Status(status) ? status.size : -1;
  }
  bool Truncate(int64_t) override { return Refuse(); }
  bool Sync() override { return Refuse(); }
  bool Identity(FileIdentity& identity) override {
    FileStatus status;
    if (!Status(status)) return false;
    identity = status.identity;
    return true;
  }
  bool Status(FileStatus& status) override { return Note(NativeStatus(file_, status)); }
  bool Flush() override { return true; }
  bool Reserve(int64_t) override { return Refuse(); }
  LockResult Lock(bool exclusive, bool wait) override { return LockNative(file_, exclusive, wait); }
  bool Close() override {
    UnlockNative(file_);
    CloseNative(file_);
    open_ = false;
    return true;
  }
  bool Publish() override { return Refuse(); }
  bool CanonicalPath(const Utf16String& openedAs, Utf16String& canonical, Failure* why) override {
    return NativeCanonicalPath(file_, openedAs, canonical, why);
  }

 private:
  bool Refuse() {
    NoteError(kNotWritable);
    return false;
  }
  // Reads at the position into `to`; false on an error or at the end.
  bool ReadDirect(char* to, size_t bytes, size_t& done);
  bool Fill();

  NativeFile file_;
  bool open_ = true;
  bool atEnd_ = false;
  int64_t position_ = 0;
  // The buffer holds the file's bytes from start_ on, filled_ of them; a fill that came back
  // short met the end there.
  int64_t start_ = 0;
  size_t filled_ = 0;
  bool filledToEnd_ = false;
  size_t nextFill_ = kFirstFill;
  bool filledOnce_ = false;
  char buffer_[kCapacity];
};

size_t ReadHandle::Read(void* buffer, size_t bytes) {
  char* to = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < bytes) {
    const int64_t end = start_ + static_cast<int64_t>(filled_);
    if (position_ >= start_ && position_ < end) {
      const size_t at = static_cast<size_t>(position_ - start_);
      const size_t piece = std::min(bytes - done, filled_ - at);
      std::memcpy(to + done, buffer_ + at, piece);
      done += piece;
      position_ += static_cast<int64_t>(piece);
      continue;
    }
    if (position_ == end && filledToEnd_) {
      atEnd_ = true;
      break;
    }
    if (bytes - done >= kPage) {
      ReadDirect(to, bytes, done);
      break;
    }
    if (!Fill()) break;
  }
  return done;
}

// What follows comes into the buffer in the same call where it can: the next block's header.
bool ReadHandle::ReadDirect(char* to, size_t bytes, size_t& done) {
  uint32_t error = 0;
  const size_t wanted = bytes - done;
  filled_ = 0;
  filledToEnd_ = false;
  nextFill_ = kPage;
  const int64_t got = NativeReadAtAndOn(file_, to + done, wanted, buffer_, kPage, position_, error);
  if (got < 0) {
    NoteError(error);
    return false;
  }
  const size_t into = std::min(static_cast<size_t>(got), wanted);
  done += into;
  position_ += static_cast<int64_t>(into);
  start_ = position_;
  filled_ = static_cast<size_t>(got) - into;
  atEnd_ = into < wanted;
  return !atEnd_;
}

bool ReadHandle::Fill() {
  uint32_t error = 0;
  const int64_t got = NativeReadAt(file_, buffer_, nextFill_, position_, error);
  if (got < 0) {
    NoteError(error);
    filled_ = 0;
    return false;
  }
  start_ = position_;
  filled_ = static_cast<size_t>(got);
  filledToEnd_ = filled_ < nextFill_;
  nextFill_ = filledOnce_ ? std::min(nextFill_ * 2, kCapacity) : kPage;
  filledOnce_ = true;
  if (filled_ == 0) atEnd_ = true;
  return filled_ > 0;
}

// As fseek: a position past the end is taken, one before the start is not, and the end of
// file is forgotten.
bool ReadHandle::Seek(int64_t offset, int origin) {
  int64_t base = 0;
  if (origin == SEEK_CUR) base = position_;
  if (origin == SEEK_END) {
    base = Size();
    if (base < 0) return false;
  }
  if (offset < -base) {
    NoteError(kBadPosition);
    return false;
  }
  position_ = base + offset;
  atEnd_ = false;
  return true;
}

}  // namespace

std::unique_ptr<FileHandle> WrapReadFile(NativeFile file) {
  try {
    return std::make_unique<ReadHandle>(file);
  } catch (const std::bad_alloc&) {
    CloseNative(file);
    throw;
  }
}
