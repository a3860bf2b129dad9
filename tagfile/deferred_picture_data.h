// A chain read at commit that leaves the bytes of large pictures unread until they are needed:
// a picture the commit replaces is then never held beside the host's new bytes.
#pragma once

#include <FLAC++/metadata.h>
#include <FLAC/callback.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_system.h"

class DeferredPictureData {
 public:
  // Reads of at least this many bytes are deferred; below it two copies cost little.
  static constexpr size_t kDeferFrom = size_t{1} << 20;

  // Without `defer`, every read is made at once. Throws std::bad_alloc.
  DeferredPictureData(FileHandle& file, bool defer);
  DeferredPictureData(const DeferredPictureData&) = delete;
  DeferredPictureData& operator=(const DeferredPictureData&) = delete;

  // For a chain read, with Handle() as the handle.
  static FLAC__IOCallbacks Callbacks();
  FLAC__IOHandle Handle() { return this; }
  // A deferred read could not be recorded: the read failed for want of memory.
  bool OutOfMemory() const { return outOfMemory_; }

  // Right after the read: makes every deferred read that is not a picture's bytes. False when
  // one could not be read.
  bool Settle(FLAC::Metadata::Chain& chain);
  // Whether the picture's bytes are still unread; `checksum` is then theirs (CoverChecksum).
  bool Unread(const FLAC::Metadata::Picture& picture, uint64_t& checksum) const;
  // Reads the bytes of this picture, or of every picture in the chain, still unread; false
  // when they could not be read.
  bool Fill(const FLAC::Metadata::Picture& picture);
  bool FillAll(FLAC::Metadata::Chain& chain);

 private:
  struct Range {
    uint8_t* at;
    int64_t offset;
    size_t length;
    uint64_t checksum;
    const ::FLAC__StreamMetadata* block;
    bool filled;
  };
  static size_t ReadCallback(void* buffer, size_t size, size_t count, FLAC__IOHandle handle);
  size_t Read(void* buffer, size_t bytes);
  // Reads past `bytes` of the file through the scratch buffer; false when they are not there.
  bool PassOver(size_t bytes, uint64_t& checksum);
  bool FillRange(Range& range);
  Range* UnreadRange(const ::FLAC__StreamMetadata* block);

  FileHandle& file_;
  bool defer_;
  std::vector<uint8_t> scratch_;
  std::vector<Range> ranges_;
  bool outOfMemory_ = false;
};
