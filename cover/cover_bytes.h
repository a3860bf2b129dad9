// The front cover as the host sees it: an opaque byte buffer held by the tag file.
#pragma once

#include <cstdint>
#include <memory>

#include "core/checksum.h"
#include "tessary_values.h"

// A cover buffer is either the tag file's own copy or the bytes libFLAC read from the file,
// taken over from its block without a copy; each goes back the way it came.
struct ReleaseBytes {
  void (*release)(void*) = nullptr;
  void operator()(uint8_t* bytes) const { release(bytes); }
};
using ByteBuffer = std::unique_ptr<uint8_t, ReleaseBytes>;

// Takes over a buffer that C's malloc allocated.
ByteBuffer AdoptMallocBuffer(uint8_t* bytes);

struct CoverBytes {
  // May be a buffer of 0 bytes (a PICTURE block with empty data); that counts as no cover.
  ByteBuffer coverData;
  uint32_t coverSize = 0;

  bool Held() const { return coverData != nullptr && coverSize != 0; }
};

void ReleaseCover(CoverBytes& cover);

// Replaces the held bytes with a copy of `size` bytes; false, with no cover held, for null data
// of a non-zero size. A copy that cannot be allocated throws and leaves the held bytes alone.
bool CopyCover(CoverBytes& cover, const void* data, uint32_t size);

// A buffer for `size` bytes, not yet written (throws when it cannot be allocated). A large
// buffer costs no memory until it is written, so the bytes it replaces can go first and the
// old and the new are never both held.
ByteBuffer NewCoverBuffer(uint32_t size);
// Makes `buffer`, filled with a copy of `data`, the held bytes. Cannot fail.
void FillCover(CoverBytes& cover, ByteBuffer buffer, const void* data, uint32_t size) noexcept;

// A 64-bit checksum of the bytes, to know them again without holding them: the journal's
// chunk checksum, which is quick over megabytes. It is only ever compared within one process.
uint64_t CoverChecksum(const void* data, uint32_t size);

// The same checksum over bytes that come in pieces of any sizes.
class CoverChecksummer {
 public:
  void Add(const void* data, size_t count);
  uint64_t Sum() const { return sum_.Value(); }

 private:
  ChunkChecksum sum_;
};

// Size negotiation for the cover: 8 with size 0 when none is held or the capacity is 0;
// otherwise 0 with the cover's size, copying only into a buffer of exactly that capacity.
TagResult GetCover(const CoverBytes& cover, void* buffer, uint32_t* size);

// Replaces or (null buffer or size 0) clears the held cover. Always 0.
TagResult SetCover(CoverBytes& cover, const void* buffer, uint32_t size);
