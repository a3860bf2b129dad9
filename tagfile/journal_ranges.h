// The changed ranges of an in-place write: what of the new metadata region differs from the
// bytes the file holds there, found while libFLAC writes the region, and how those ranges are
// checked against a file and written into it. A range lies within one chunk of the file's
// 4 KiB grid and carries two checksums of its whole chunk (as far as the region reaches), of
// the bytes as they were and as they will be; the chunks the write leaves alone are summed
// together, so that a file whose bytes anywhere in the region are foreign is recognised.
#pragma once

#include <cstdint>
#include <vector>

#include "core/checksum.h"
#include "core/failure.h"
#include "platform/file_system.h"

// The unit in which the system writes a file's pages back: a copy cut short anywhere leaves
// each chunk of the grid whole old or whole new.
constexpr int64_t kJournalChunk = 4096;

struct ChangedRange {
  int64_t at = 0;
  int64_t length = 0;
  uint64_t oldSum = 0;  // of its chunk's bytes as they were
  uint64_t newSum = 0;  // and as they will be
};

// What a failed read or write of `handle` means for a commit.
Failure JournalReadFailure(const FileHandle& handle);
Failure JournalWriteFailure(const FileHandle& handle);

// Compares the new bytes of a region that starts at `start`, fed in order, with the bytes of
// `file` there, chunk by chunk. The changed span of each chunk that differs goes to `out` (the
// journal) as soon as the chunk is complete, and is kept in memory while all of them together
// stay within `keepLimit` bytes.
class RegionDiff {
 public:
  RegionDiff(FileHandle& file, FileHandle& out, int64_t start, size_t keepLimit);
  // False, with the reason, when the file could not be read or `out` written.
  bool Add(const uint8_t* data, size_t size, Failure& why);
  // Compares what is still held; then the results below are complete.
  bool Finish(Failure& why);

  int64_t Start() const { return start_; }
  int64_t Length() const { return length_; }
  const std::vector<ChangedRange>& Ranges() const { return ranges_; }
  // The checksum of the chunks that stay as they are, in their order, summed as one chunk.
  uint64_t UnchangedSum() const { return unchanged_.Value(); }
  // The checksum and length of what went to `out`.
  const Checksum& PayloadSum() const { return payloadSum_; }
  int64_t PayloadLength() const { return payloadLength_; }
  // What went to `out`, or null when it outgrew the limit.
  const uint8_t* Kept() const { return keeping_ ? kept_.data() : nullptr; }

 private:
  bool CompareHeld(Failure& why);
  // Compares `held` new bytes from `heldFrom_` on with the file's.
  bool Compare(const uint8_t* fresh, size_t held, Failure& why);

  FileHandle& file_;
  FileHandle& out_;
  int64_t start_;
  size_t keepLimit_;
  int64_t length_ = 0;
  int64_t heldFrom_;  // where the bytes held in `fresh_` start
  std::vector<uint8_t> fresh_, old_;
  std::vector<ChangedRange> ranges_;
  ChunkChecksum unchanged_;
  Checksum payloadSum_;
  int64_t payloadLength_ = 0;
  std::vector<uint8_t> kept_;
  bool keeping_ = true;
};

enum class RangesMatch { kStale, kPartly, kApplied, kUnreadable };

// Whether `file`'s region [start, start + length) holds, in each range's chunk, its old or
// its new bytes, and elsewhere the unchanged bytes the sum was made from.
RangesMatch MatchRanges(FileHandle& file, int64_t start, int64_t length,
                        const std::vector<ChangedRange>& ranges, uint64_t unchangedSum,
                        Failure& why);

// Where the bytes of the ranges come from: memory, or `journal` from `payloadAt` on (read
// through `buffer`, sized by RangesBuffer before anything is written).
struct RangesSource {
  const uint8_t* kept = nullptr;
  FileHandle* journal = nullptr;
  int64_t payloadAt = 0;
};

// The buffer a read back of the ranges needs.
std::vector<uint8_t> RangesBuffer(const std::vector<ChangedRange>& ranges);

// Writes the ranges into `file`, each run of adjacent ones with one write, and puts the file
// on disk. A write cut short anywhere leaves each chunk old or new.
bool ApplyRanges(const std::vector<ChangedRange>& ranges, const RangesSource& source,
                 std::vector<uint8_t>& buffer, FileHandle& file, Failure& why);
