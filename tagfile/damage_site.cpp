// The walk reads block headers: the marker, after an ID3v2 tag as libFLAC skips one, then each
// header's type byte and 24-bit length, up to the last block; and in the blocks whose contents
// carry lengths of their own (STREAMINFO, comments, pictures), those lengths.
#include "tagfile/damage_site.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byte_order.h"
#include "core/flac_block_header.h"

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

// A 32-bit length field: big-endian in FLAC's own blocks, little-endian in Vorbis comments.
bool LengthAt(FileHandle& file, int64_t at, bool littleEndian, int64_t& length) {
  uint8_t b[4];
  if (!ReadAt(file, at, b, 4)) return false;
  length = littleEndian ? LittleEndian32(b) : BigEndian32(b);
  return true;
}

// A field of the block's contents `[start, end)` at `at`: whether its `count` bytes lie inside.
// When they do not, `bad` is where it starts (its block's last byte at the most).
bool FieldFits(int64_t at, int64_t count, int64_t end, int64_t& bad) {
  if (at + count <= end) return true;
  bad = std::min(at, end - 1);
  return false;
}

// A length field followed by the bytes it counts, both inside the block; `at` moves past them.
bool CountedFits(FileHandle& file, int64_t& at, bool littleEndian, int64_t end, int64_t& bad) {
  int64_t length = 0;
  if (!FieldFits(at, 4, end, bad)) return false;
  if (!LengthAt(file, at, littleEndian, length)) return true;
  if (!FieldFits(at + 4, length, end, bad)) return bad = at, false;
  at += 4 + length;
  return true;
}

// Where a Vorbis comment block's vendor string, count or a comment runs past the block, or -1.
int64_t CommentsOverrun(FileHandle& file, int64_t start, int64_t end) {
  int64_t at = start, bad = -1, count = 0;
  if (!CountedFits(file, at, true, end, bad) || !FieldFits(at, 4, end, bad)) return bad;
  if (!LengthAt(file, at, true, count)) return -1;
  at += 4;
  for (int64_t i = 0; i < count; ++i) {
    if (!CountedFits(file, at, true, end, bad)) return bad;
  }
  return -1;
}

// Where a picture block's MIME type, description or data runs past the block, or -1.
int64_t PictureOverrun(FileHandle& file, int64_t start, int64_t end) {
  // The picture type, then the MIME type and the description; width, height, depth and colours
  // before the data.
  int64_t at = start + 4, bad = -1;
  if (!FieldFits(start, 4, end, bad) || !CountedFits(file, at, false, end, bad) ||
      !CountedFits(file, at, false, end, bad) || !FieldFits(at, 16, end, bad)) {
    return bad;
  }
  at += 16;
  return CountedFits(file, at, false, end, bad) ? -1 : bad;
}

// Where the contents of a block of `type` at `[start, end)` contradict its declared length, or
// -1 where they hold or the type has no lengths of its own.
int64_t ContentsOverrun(FileHandle& file, int type, int64_t start, int64_t end) {
  constexpr int kStreamInfo = 0, kComments = 4, kPicture = 6;
  switch (type) {
    case kStreamInfo:
      return end - start == 34 ? -1 : start - 3;  // the header's length field
    case kComments:
      return CommentsOverrun(file, start, end);
    case kPicture:
      return PictureOverrun(file, start, end);
    default:
      return -1;
  }
}

}  // namespace

void LocateDamage(FileHandle& file, int64_t size, int64_t stoppedAt, Failure& failure) {
  const int64_t marker = MarkerOffset(file);
  uint8_t bytes[kFlacBlockHeaderSize];
  if (!ReadAt(file, marker, bytes, 4) || std::memcmp(bytes, kFlacStreamMarker, 4) != 0) return;
  int64_t at = marker + 4;
  // The block the read gave up in, should none run past the end.
  int32_t stoppedIn = -1;
  int64_t stoppedOffset = -1;
  for (int32_t block = 0; at < size; ++block) {
    if (at + 4 > size || !ReadAt(file, at, bytes, 4)) {
      failure.block = block;
      failure.offset = at;
      return;
    }
    const FlacBlockHeader header = ReadFlacBlockHeader(bytes);
    if (at + 4 + header.length > size) {
      failure.block = block;
      failure.offset = at;
      return;
    }
    const int64_t end = at + 4 + header.length;
    const int64_t overrun = ContentsOverrun(file, header.type, at + 4, end);
    if (overrun >= 0) {
      failure.block = block;
      failure.offset = overrun;
      return;
    }
    if (stoppedIn < 0 && stoppedAt > at && stoppedAt <= end) {
      stoppedIn = block;
      stoppedOffset = std::min(stoppedAt, end - 1);
    }
    if (header.last) break;
    at = end;
  }
  if (at >= size) {
    // The last block's flag never came: the metadata runs past the end.
    failure.offset = at;
    return;
  }
  if (stoppedIn >= 0) {
    failure.block = stoppedIn;
    failure.offset = stoppedOffset;
  }
}
