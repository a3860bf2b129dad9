// The walk follows the block headers from "fLaC" on; a file that starts otherwise (an ID3v2
// tag before the stream) keeps only its first piece in memory, and libFLAC reads the rest
// from the file as it would without the view.
#include "tagfile/region_snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/flac_block_header.h"

namespace {

// Regions past this are read from the file past it: a large picture is not held twice.
constexpr int64_t kMostHeld = int64_t{1024} * 1024;
constexpr int64_t kGrid = 4096;
constexpr int64_t kBlockHeader = kFlacBlockHeaderSize;

}  // namespace

RegionSnapshot::RegionSnapshot(FileHandle& file, int64_t size) : file_(file), size_(size) {}

bool RegionSnapshot::Extend(int64_t to, bool ahead) {
  if (ahead) to = (to + kGrid - 1) / kGrid * kGrid;
  to = std::min(to, room_);
  const int64_t from = held_;
  if (to <= from) return true;
  const size_t wanted = static_cast<size_t>(to - from);
  const size_t got = file_.ReadAt(from, bytes_.get() + from, wanted);
  held_ = from + static_cast<int64_t>(got);
  if (got == wanted) return true;
  lastError_ = file_.LastError();
  // A file shorter than it was under the lock: libFLAC meets its end as it would.
  return lastError_ == 0;
}

bool RegionSnapshot::Load() {
  room_ = std::max<int64_t>(std::min(size_, kMostHeld), 0);
  bytes_.reset(new uint8_t[static_cast<size_t>(std::max<int64_t>(room_, 1))]);
  if (!Extend(kGrid, false)) return false;
  if (held_ < 4 || std::memcmp(bytes_.get(), kFlacStreamMarker, 4) != 0) return true;
  for (int64_t at = 4;;) {
    // A region that passes the limit is read from the file, past what is held already.
    if (at + kBlockHeader > room_) return true;
    if (!Extend(at + kBlockHeader, true)) return false;
    if (Held() < at + kBlockHeader) return true;
    const FlacBlockHeader header = ReadFlacBlockHeader(bytes_.get() + at);
    at += kBlockHeader + header.length;
    if (header.last) return Extend(at, false);
  }
}

size_t RegionSnapshot::Read(void* buffer, size_t bytes) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  if (position_ < Held()) {
    done = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes), Held() - position_));
    std::memcpy(out, bytes_.get() + position_, done);
    position_ += static_cast<int64_t>(done);
  }
  if (done == bytes) return done;
  if (!file_.Seek(position_, SEEK_SET)) {
    lastError_ = file_.LastError();
    return done;
  }
  const size_t got = file_.Read(out + done, bytes - done);
  position_ += static_cast<int64_t>(got);
  if (got < bytes - done) {
    atEnd_ = file_.AtEnd();
    lastError_ = file_.LastError();
  }
  return done + got;
}

const uint8_t* RegionSnapshot::HeldBytes(int64_t offset, size_t bytes) {
  if (offset < 0 || offset + static_cast<int64_t>(bytes) > held_) return nullptr;
  return bytes_.get() + offset;
}

bool RegionSnapshot::Seek(int64_t offset, int origin) {
  const int64_t base = origin == SEEK_CUR ? position_ : origin == SEEK_END ? size_ : 0;
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return false;
  if (base + offset < 0) return false;
  position_ = base + offset;
  atEnd_ = false;
  return true;
}
