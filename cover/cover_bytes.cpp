#include "cover/cover_bytes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

void ReleaseOwnCopy(void* bytes) {
  ::operator delete[](bytes);
}

}  // namespace

ByteBuffer AdoptMallocBuffer(uint8_t* bytes) {
  return ByteBuffer(bytes, ReleaseBytes{std::free});
}

void ReleaseCover(CoverBytes& cover) {
  cover.coverData.reset();
  cover.coverSize = 0;
}

bool CopyCover(CoverBytes& cover, const void* data, uint32_t size) {
  if (data == nullptr && size != 0) {
    ReleaseCover(cover);
    return false;
  }
  // A 0-byte copy still yields a buffer, so an empty PICTURE block stays distinguishable. The
  // copy is made before the held bytes go, so a copy that cannot be made changes nothing.
  FillCover(cover, NewCoverBuffer(size), data, size);
  return true;
}

ByteBuffer NewCoverBuffer(uint32_t size) {
  return ByteBuffer(static_cast<uint8_t*>(::operator new[](size)), ReleaseBytes{ReleaseOwnCopy});
}

void FillCover(CoverBytes& cover, ByteBuffer buffer, const void* data, uint32_t size) noexcept {
  if (size != 0) std::memcpy(buffer.get(), data, size);
  cover.coverData = std::move(buffer);
  cover.coverSize = size;
}

uint64_t CoverChecksum(const void* data, uint32_t size) {
  return ChunkChecksumOf(static_cast<const uint8_t*>(data), size);
}

void CoverChecksummer::Add(const void* data, size_t count) {
  sum_.Add(static_cast<const uint8_t*>(data), count);
}

TagResult GetCover(const CoverBytes& cover, void* buffer, uint32_t* size) {
  if (size == nullptr) return TagResultNoValue;
  // A capacity of 0 cannot take anything and is answered like a missing cover.
  if (!cover.Held() || *size == 0) {
    *size = 0;
    return TagResultNoValue;
  }
  if (buffer != nullptr && *size == cover.coverSize) {
    std::memcpy(buffer, cover.coverData.get(), cover.coverSize);
  }
  *size = cover.coverSize;
  return TagResultOk;
}

TagResult SetCover(CoverBytes& cover, const void* buffer, uint32_t size) {
  if (buffer != nullptr && size != 0) {
    CopyCover(cover, buffer, size);
  } else {
    ReleaseCover(cover);
  }
  return TagResultOk;
}
