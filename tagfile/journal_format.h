// The journal's bytes on disk. Two layouts share the 72-byte header (mark, kind, the file's
// volume and index, its size, where the payload goes, the length and checksum of all that
// follows, a checksum of those 64 bytes); each closes with a 56-byte record of its own mark.
//
// "TSSRYJ01": the payload covers one range of the file whole (the whole new file of a rewrite;
// older builds wrote an in-place region this way too), then a table of two checksums for every
// chunk of the range, then the closing record (chunk size, new size, payload length, where a
// rewrite's "fLaC" lies, chunk count).
//
// "TSSRYJ02", an in-place write: the payload is only the changed ranges of the region, one
// after another, then a table of 32 bytes a range (where, how long, its chunk's old and new
// checksums), then the closing record (chunk size, region length, payload length, range count,
// the checksum of the region's unchanged chunks). A build that knows only the first layout
// takes it for a file that is not its own: it neither applies nor removes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_system.h"
#include "tagfile/journal_ranges.h"

enum class JournalKind : uint64_t { kRegion = 1, kWholeFile = 2, kRanges = 3 };

constexpr size_t kJournalHeaderSize = 72;
constexpr size_t kJournalClosingSize = 56;
constexpr size_t kJournalMarkSize = 8;
constexpr size_t kRangeRecordSize = 32;

struct JournalHeader {
  JournalKind kind = JournalKind::kRanges;
  int64_t oldSize = 0;        // the file's size when the journal was made
  int64_t newSize = 0;        // and once it is applied
  int64_t offset = 0;         // where the payload (a region's: the region) goes
  int64_t length = 0;         // payload bytes
  int64_t marker = -1;        // a rewrite's "fLaC", cleared while the copy runs
  FileIdentity identity;      // the file's, for whoever looks; the chunks decide
  uint64_t bodyChecksum = 0;  // payload, table and closing record
  // Of a journal of changed ranges:
  int64_t regionLength = 0;
  int64_t rangeCount = 0;
  uint64_t unchangedSum = 0;

  int64_t RangeStart() const;
  int64_t RangeEnd() const;
  int64_t Chunks() const;  // of the first layout's table
  int64_t TableSize() const;
  int64_t BodySize() const;
};

// Whether `bytes` (`count` of them, fewer than a mark) may be the start of one of our journals.
bool StartsLikeJournal(const uint8_t* bytes, size_t count);
// Whether the 8 bytes are the mark of one of our layouts.
bool IsJournalMark(const uint8_t* bytes);

// The mark the header of a journal in the making carries until the header is written.
void EncodeDraftHeader(JournalKind kind, uint8_t* bytes);
void EncodeHeader(const JournalHeader& header, uint8_t* bytes);
void EncodeClosing(const JournalHeader& header, uint8_t* bytes);
void EncodeRanges(const std::vector<ChangedRange>& ranges, std::vector<uint8_t>& table);
// The table of the first layout: each chunk's old and new checksums.
void EncodeChunkTable(const std::vector<uint64_t>& old, const std::vector<uint64_t>& fresh,
                      std::vector<uint8_t>& table);
uint64_t OldChunkSum(const std::vector<uint8_t>& table, size_t chunk);
uint64_t NewChunkSum(const std::vector<uint8_t>& table, size_t chunk);

// The header's own checksum holds; gives the body's size.
bool DecodeHeader(const uint8_t* bytes, JournalHeader& header, int64_t& bodySize);
// The closing record of the header's layout, and numbers that hold together.
bool DecodeClosing(const uint8_t* bytes, int64_t bodySize, JournalHeader& header);
// Ranges in the file's order, each within one chunk of the region, together as long as the
// payload.
bool DecodeRanges(const std::vector<uint8_t>& table, const JournalHeader& header,
                  std::vector<ChangedRange>& ranges);
