// The walk reads only block headers: the marker, after an ID3v2 tag as libFLAC skips one, then
// each header's type byte and 24-bit length, up to the last block.
#include "tagfile/damage_site.h"

#include <cstdio>
#include <cstring>

namespace {

bool ReadAt(FileHandle& file, int64_t at, uint8_t* bytes, size_t count) {
  return file.Seek(at, SEEK_SET) && file.Read(bytes, count) == count;
}

// Where "fLaC" should stand: after an ID3v2 tag (its header, syncsafe size and footer).
int64_t MarkerOffset(FileHandle& file) {
  uint8_t tag[10];
  if (!ReadAt(file, 0, tag, sizeof tag) || std::memcmp(tag, "ID3", 3) != 0) return 0;
  const int64_t body = (int64_t{tag[6] & 0x7F} << 21) | (int64_t{tag[7] & 0x7F} << 14) |
                       (int64_t{tag[8] & 0x7F} << 7) | int64_t{tag[9] & 0x7F};
  return 10 + body + ((tag[5] & 0x10) != 0 ? 10 : 0);
}

}  // namespace

void LocateDamage(FileHandle& file, int64_t size, Failure& failure) {
  const int64_t marker = MarkerOffset(file);
  uint8_t bytes[4];
  if (!ReadAt(file, marker, bytes, 4) || std::memcmp(bytes, "fLaC", 4) != 0) return;
  int64_t at = marker + 4;
  for (int32_t block = 0; at < size; ++block) {
    if (at + 4 > size || !ReadAt(file, at, bytes, 4)) {
      failure.block = block;
      failure.offset = at;
      return;
    }
    const int64_t length = (int64_t{bytes[1]} << 16) | (int64_t{bytes[2]} << 8) | bytes[3];
    if (at + 4 + length > size) {
      failure.block = block;
      failure.offset = at;
      return;
    }
    if ((bytes[0] & 0x80) != 0) return;
    at += 4 + length;
  }
  // The last block's flag never came: the metadata runs past the end.
  failure.offset = at;
}
