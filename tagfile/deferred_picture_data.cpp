// libFLAC allocates a picture's bytes and asks for them in one read. A deferred read only
// passes over them, checksumming as it goes, and leaves the buffer untouched, so that it takes
// no memory until it is filled; a buffer the edits drop is freed without ever being filled.
#include "tagfile/deferred_picture_data.h"

#include <cstdio>
#include <new>

#include "cover/cover_bytes.h"
#include "tagfile/metadata_blocks.h"

namespace {

constexpr size_t kScratchSize = 64 * 1024;  // a multiple of 8, as the checksum asks

const ::FLAC__StreamMetadata* Raw(const FLAC::Metadata::Prototype& block) {
  return static_cast<const ::FLAC__StreamMetadata*>(block);
}

}  // namespace

DeferredPictureData::DeferredPictureData(FileHandle& file, bool defer)
    : file_(file), defer_(defer) {
  if (defer_) scratch_.resize(kScratchSize);
}

FLAC__IOCallbacks DeferredPictureData::Callbacks() {
  FLAC__IOCallbacks callbacks{};
  callbacks.read = ReadCallback;
  callbacks.seek = [](FLAC__IOHandle handle, FLAC__int64 offset, int origin) {
    return static_cast<DeferredPictureData*>(handle)->file_.Seek(offset, origin) ? 0 : -1;
  };
  callbacks.tell = [](FLAC__IOHandle handle) -> FLAC__int64 {
    return static_cast<DeferredPictureData*>(handle)->file_.Tell();
  };
  return callbacks;
}

size_t DeferredPictureData::ReadCallback(void* buffer, size_t size, size_t count,
                                         FLAC__IOHandle handle) {
  if (size == 0 || count == 0) return 0;
  return static_cast<DeferredPictureData*>(handle)->Read(buffer, size * count) / size;
}

size_t DeferredPictureData::Read(void* buffer, size_t bytes) {
  if (!defer_ || bytes < kDeferFrom) return file_.Read(buffer, bytes);
  Range range{static_cast<uint8_t*>(buffer), file_.Tell(), bytes, 0, nullptr, false};
  try {
    ranges_.reserve(ranges_.size() + 1);
  } catch (const std::bad_alloc&) {
    // No exception may cross libFLAC; the read fails, and the commit says why.
    outOfMemory_ = true;
    return 0;
  }
  if (range.offset < 0 || !PassOver(bytes, range.checksum)) return 0;
  ranges_.push_back(range);
  return bytes;
}

bool DeferredPictureData::PassOver(size_t bytes, uint64_t& checksum) {
  CoverChecksummer sum;
  for (size_t left = bytes; left != 0;) {
    const size_t piece = left < scratch_.size() ? left : scratch_.size();
    if (file_.Read(scratch_.data(), piece) != piece) return false;
    sum.Add(scratch_.data(), piece);
    left -= piece;
  }
  checksum = sum.Sum();
  return true;
}

bool DeferredPictureData::FillRange(Range& range) {
  const int64_t at = file_.Tell();
  if (at < 0 || !file_.Seek(range.offset, SEEK_SET)) return false;
  const bool read = file_.Read(range.at, range.length) == range.length;
  if (!file_.Seek(at, SEEK_SET) || !read) return false;
  range.filled = true;
  return true;
}

bool DeferredPictureData::Settle(FLAC::Metadata::Chain& chain) {
  if (ranges_.empty()) return true;
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (iterator) do {
      if (iterator->get_block_type() != FLAC__METADATA_TYPE_PICTURE) continue;
      BlockPtr block(iterator->get_block());
      const ::FLAC__StreamMetadata* raw = Raw(*block);
      for (Range& range : ranges_) {
        if (range.at == raw->data.picture.data) range.block = raw;
      }
    } while (iterator->next());
  for (Range& range : ranges_) {
    if (range.block == nullptr && !FillRange(range)) return false;
  }
  return true;
}

DeferredPictureData::Range* DeferredPictureData::UnreadRange(const ::FLAC__StreamMetadata* block) {
  // The block must still hold the buffer it was read into: an edit that took its bytes has
  // freed that buffer.
  for (Range& range : ranges_) {
    if (!range.filled && range.block == block && block->type == FLAC__METADATA_TYPE_PICTURE &&
        block->data.picture.data == range.at) {
      return &range;
    }
  }
  return nullptr;
}

bool DeferredPictureData::Unread(const FLAC::Metadata::Picture& picture, uint64_t& checksum) const {
  const Range* range = const_cast<DeferredPictureData*>(this)->UnreadRange(Raw(picture));
  if (range == nullptr) return false;
  checksum = range->checksum;
  return true;
}

bool DeferredPictureData::Fill(const FLAC::Metadata::Picture& picture) {
  Range* range = UnreadRange(Raw(picture));
  return range == nullptr || FillRange(*range);
}

bool DeferredPictureData::FillAll(FLAC::Metadata::Chain& chain) {
  if (ranges_.empty()) return true;
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (!iterator) return false;
  do {
    if (iterator->get_block_type() != FLAC__METADATA_TYPE_PICTURE) continue;
    BlockPtr block(iterator->get_block());
    Range* range = UnreadRange(Raw(*block));
    if (range != nullptr && !FillRange(*range)) return false;
  } while (iterator->next());
  return true;
}
