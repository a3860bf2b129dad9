// Numbers are little-endian 8-byte words. Every decoded number is bounded before it is used,
// so that no sum of them wraps and no table is sized from a length that cannot be.
#include "tagfile/journal_format.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "core/checksum.h"

namespace {

// Turns a journal's header, closing record and tables into bytes and back, and derives from a
// header's fields which bytes of the file are covered and how large the body is. A header decodes
// in two steps: DecodeHeader fills the fields the header holds, then DecodeClosing adds the rest
// and checks them all against each other. DecodeRanges relies on both having succeeded. The size
// methods serve both directions, so a body size that does not match its own fields is refused.
const char kWholeMark[8] = {'T', 'S', 'S', 'R', 'Y', 'J', '0', '1'};
const char kRangesMark[8] = {'T', 'S', 'S', 'R', 'Y', 'J', '0', '2'};
const char kWholeClosingMark[8] = {'T', 'S', 'S', 'R', 'Y', 'C', 'K', '2'};
const char kRangesClosingMark[8] = {'T', 'S', 'S', 'R', 'Y', 'R', 'G', '1'};
// Caps each number at 2^50 so that later arithmetic fits in 64 bits: an offset plus a length is at
// most 2^51, and even that many table entries of 16 bytes come to 2^55.
constexpr int64_t kLargest = int64_t{1} << 50;

const char* MarkOf(JournalKind kind) {
  return kind == JournalKind::kRanges ? kRangesMark : kWholeMark;
}

const char* ClosingMarkOf(JournalKind kind) {
  return kind == JournalKind::kRanges ? kRangesClosingMark : kWholeClosingMark;
}

// A word with its top bit set comes out negative (all ones gives -1), which the range checks then
// refuse.
int64_t Signed(const uint8_t* at) {
  return static_cast<int64_t>(LittleEndian64(at));
}

uint64_t SumOf(const uint8_t* bytes, size_t size) {
  Checksum sum;
  sum.Add(bytes, size);
  return sum.Value();
}

bool Within(int64_t value) {
  return value >= 0 && value <= kLargest;
}

}  // namespace

int64_t JournalHeader::RangeStart() const {
  return kind == JournalKind::kWholeFile ? 0 : offset;
}

int64_t JournalHeader::RangeEnd() const {
  switch (kind) {
    case JournalKind::kRegion:
      return offset + length;
    case JournalKind::kRanges:
      return offset + regionLength;
    case JournalKind::kWholeFile:
      break;
  }
  // The longer of the two sizes, so a rewrite that shrinks a file from 200 bytes to 150 still
  // covers the old tail up to 200.
  return std::max(oldSize, newSize);
}

// Counts the chunks the range touches, partly covered ones included; chunks are aligned to the
// file's start, not the range's. If a chunk were 100 bytes, the range from 150 up to 350 would
// touch chunks 1 to 3: 349 / 100 - 150 / 100 + 1 = 3. The early return keeps an empty range from
// counting as a chunk.
int64_t JournalHeader::Chunks() const {
  const int64_t start = RangeStart(), end = RangeEnd();
  return end <= start ? 0 : (end - 1) / kJournalChunk - start / kJournalChunk + 1;
}

int64_t JournalHeader::TableSize() const {
  return kind == JournalKind::kRanges ? rangeCount * static_cast<int64_t>(kRangeRecordSize)
                                      : Chunks() * 16;
}

int64_t JournalHeader::BodySize() const {
  return length + TableSize() + static_cast<int64_t>(kJournalClosingSize);
}

// Compares only the first seven bytes, which both marks share, and fewer when `count` is smaller.
// A file cut off within its mark therefore still matches, and so does an empty one, as nothing is
// compared.
bool StartsLikeJournal(const uint8_t* bytes, size_t count) {
  return std::memcmp(bytes, kWholeMark, std::min(count, sizeof kWholeMark - 1)) == 0;
}

bool IsJournalMark(const uint8_t* bytes) {
  return std::memcmp(bytes, kWholeMark, 8) == 0 || std::memcmp(bytes, kRangesMark, 8) == 0;
}

// Sets the mark alone, so that IsJournalMark recognises a draft before its sizes and checksums are
// known.
void EncodeDraftHeader(JournalKind kind, uint8_t* bytes) {
  std::memset(bytes, 0, kJournalHeaderSize);
  std::memcpy(bytes, MarkOf(kind), 8);
}

// The body size is computed here from the other fields, so the lengths, counts and `bodyChecksum`
// must be final before the call. The header's own checksum comes last because it covers the 64
// bytes before it.
void EncodeHeader(const JournalHeader& header, uint8_t* bytes) {
  std::memcpy(bytes, MarkOf(header.kind), 8);
  StoreLittleEndian64(bytes + 8, static_cast<uint64_t>(header.kind));
  StoreLittleEndian64(bytes + 16, header.identity.volume);
  StoreLittleEndian64(bytes + 24, header.identity.index);
  StoreLittleEndian64(bytes + 32, static_cast<uint64_t>(header.oldSize));
  StoreLittleEndian64(bytes + 40, static_cast<uint64_t>(header.offset));
  StoreLittleEndian64(bytes + 48, static_cast<uint64_t>(header.BodySize()));
  StoreLittleEndian64(bytes + 56, header.bodyChecksum);
  StoreLittleEndian64(bytes + 64, SumOf(bytes, 64));
}

// Three words change meaning with the kind: at 16 the region's length or the new file size, at 32
// the range count or the marker, at 40 the unchanged sum or the chunk count. DecodeClosing must
// read them by the same kind.
void EncodeClosing(const JournalHeader& header, uint8_t* bytes) {
  const bool ranges = header.kind == JournalKind::kRanges;
  std::memcpy(bytes, ClosingMarkOf(header.kind), 8);
  StoreLittleEndian64(bytes + 8, static_cast<uint64_t>(kJournalChunk));
  StoreLittleEndian64(bytes + 16,
                      static_cast<uint64_t>(ranges ? header.regionLength : header.newSize));
  StoreLittleEndian64(bytes + 24, static_cast<uint64_t>(header.length));
  StoreLittleEndian64(bytes + 32,
                      static_cast<uint64_t>(ranges ? header.rangeCount : header.marker));
  StoreLittleEndian64(bytes + 40,
                      ranges ? header.unchangedSum : static_cast<uint64_t>(header.Chunks()));
  StoreLittleEndian64(bytes + 48, SumOf(bytes, 48));
}

void EncodeRanges(const std::vector<ChangedRange>& ranges, std::vector<uint8_t>& table) {
  table.assign(ranges.size() * kRangeRecordSize, 0);
  for (size_t i = 0; i < ranges.size(); ++i) {
    uint8_t* at = &table[i * kRangeRecordSize];
    StoreLittleEndian64(at, static_cast<uint64_t>(ranges[i].at));
    StoreLittleEndian64(at + 8, static_cast<uint64_t>(ranges[i].length));
    StoreLittleEndian64(at + 16, ranges[i].oldSum);
    StoreLittleEndian64(at + 24, ranges[i].newSum);
  }
}

// Each chunk takes 16 bytes, the old sum and then the new one. `fresh` must have at least as many
// entries as `old`, whose size alone sets the loop.
void EncodeChunkTable(const std::vector<uint64_t>& old, const std::vector<uint64_t>& fresh,
                      std::vector<uint8_t>& table) {
  table.assign(old.size() * 16, 0);
  for (size_t i = 0; i < old.size(); ++i) {
    StoreLittleEndian64(&table[i * 16], old[i]);
    StoreLittleEndian64(&table[i * 16 + 8], fresh[i]);
  }
}

uint64_t OldChunkSum(const std::vector<uint8_t>& table, size_t chunk) {
  return LittleEndian64(&table[chunk * 16]);
}

uint64_t NewChunkSum(const std::vector<uint8_t>& table, size_t chunk) {
  return LittleEndian64(&table[chunk * 16 + 8]);
}

// Checks only the checksum and that the kind belongs to the mark. Any mark but the ranges one is
// treated as the whole mark, so IsJournalMark has to be asked separately. The sizes and offset
// come out unbounded; DecodeClosing bounds them.
bool DecodeHeader(const uint8_t* bytes, JournalHeader& header, int64_t& bodySize) {
  if (LittleEndian64(bytes + 64) != SumOf(bytes, 64)) return false;
  const uint64_t kind = LittleEndian64(bytes + 8);
  const bool ranges = std::memcmp(bytes, kRangesMark, 8) == 0;
  if (ranges ? kind != static_cast<uint64_t>(JournalKind::kRanges)
             : kind != static_cast<uint64_t>(JournalKind::kRegion) &&
                   kind != static_cast<uint64_t>(JournalKind::kWholeFile)) {
    return false;
  }
  header.kind = static_cast<JournalKind>(kind);
  header.identity = {LittleEndian64(bytes + 16), LittleEndian64(bytes + 24)};
  header.oldSize = Signed(bytes + 32);
  header.offset = Signed(bytes + 40);
  bodySize = Signed(bytes + 48);
  header.bodyChecksum = LittleEndian64(bytes + 56);
  return true;
}

namespace {

// An in-place write keeps the file's size, so the new size is taken from the old. The order of the
// tests matters: each number is bounded before it enters a sum or BodySize().
bool DecodeRangesClosing(const uint8_t* bytes, int64_t bodySize, JournalHeader& header) {
  header.newSize = header.oldSize;
  header.regionLength = Signed(bytes + 16);
  header.length = Signed(bytes + 24);
  header.rangeCount = Signed(bytes + 32);
  header.unchangedSum = LittleEndian64(bytes + 40);
  // No range is shorter than a byte, and none takes more than a chunk.
  return Within(header.oldSize) && Within(header.offset) && Within(header.regionLength) &&
         Within(header.length) && Within(header.rangeCount) && header.rangeCount <= header.length &&
         header.length <= header.regionLength &&
         header.offset + header.regionLength <= header.oldSize && header.BodySize() == bodySize;
}

bool DecodeWholeClosing(const uint8_t* bytes, int64_t bodySize, JournalHeader& header) {
  header.newSize = Signed(bytes + 16);
  header.length = Signed(bytes + 24);
  header.marker = Signed(bytes + 32);
  // Chunks() and BodySize() add and multiply these numbers, so they stand after the bounds and are
  // not evaluated when one fails.
  if (!Within(header.oldSize) || !Within(header.newSize) || !Within(header.offset) ||
      !Within(header.length) || Signed(bytes + 40) != header.Chunks() ||
      header.BodySize() != bodySize) {
    return false;
  }
  if (header.kind == JournalKind::kRegion) {
    return header.oldSize == header.newSize && header.offset + header.length <= header.oldSize;
  }
  return header.offset == 0 && header.length == header.newSize && header.marker >= 0 &&
         header.marker + 4 <= header.newSize && header.marker + 4 <= header.oldSize;
}

}  // namespace

bool DecodeClosing(const uint8_t* bytes, int64_t bodySize, JournalHeader& header) {
  // A table is laid out by chunk, so a journal written with another chunk size is refused.
  if (std::memcmp(bytes, ClosingMarkOf(header.kind), 8) != 0 ||
      LittleEndian64(bytes + 48) != SumOf(bytes, 48) ||
      LittleEndian64(bytes + 8) != static_cast<uint64_t>(kJournalChunk)) {
    return false;
  }
  return header.kind == JournalKind::kRanges ? DecodeRangesClosing(bytes, bodySize, header)
                                             : DecodeWholeClosing(bytes, bodySize, header);
}

// `header` must have passed DecodeClosing, which bounds the range count that sizes `ranges`. On
// failure `ranges` may be left partly filled.
bool DecodeRanges(const std::vector<uint8_t>& table, const JournalHeader& header,
                  std::vector<ChangedRange>& ranges) {
  if (static_cast<int64_t>(table.size()) != header.TableSize()) return false;
  ranges.resize(static_cast<size_t>(header.rangeCount));
  int64_t total = 0, lastChunk = -1;
  const int64_t end = header.offset + header.regionLength;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const uint8_t* at = &table[i * kRangeRecordSize];
    ChangedRange& range = ranges[i];
    range = {Signed(at), Signed(at + 8), LittleEndian64(at + 16), LittleEndian64(at + 24)};
    const int64_t chunk = range.at / kJournalChunk;
    // Each range must lie inside the region and within one chunk, in a later chunk than the range
    // before it, so ranges ascend and cannot overlap. If a chunk were 100 bytes, a range at 150 of
    // 60 bytes would end at 209, in chunk 2 instead of 1, and be refused. Position and length are
    // bounded before they are added.
    if (range.at < header.offset || range.at > end || range.length < 1 ||
        range.length > kJournalChunk || range.at + range.length > end || chunk <= lastChunk ||
        (range.at + range.length - 1) / kJournalChunk != chunk) {
      return false;
    }
    lastChunk = chunk;
    total += range.length;
  }
  // The payload must hold exactly the bytes of the ranges, with none missing or left over.
  return total == header.length;
}
