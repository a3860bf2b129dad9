// The region is compared in windows of 64 KiB that end on the grid, so that a chunk never
// straddles two windows and the file is read in a few large pieces; the journal's own order of
// ranges is the file's.
#include "tagfile/journal_ranges.h"

#include <algorithm>
#include <cstdio>

#include "core/changed_span.h"
#include "platform/files.h"

namespace {

constexpr int64_t kWindow = int64_t{64} * 1024;
// A read back of the ranges moves at most this much per system call.
constexpr int64_t kReadBackPiece = int64_t{256} * 1024;

int64_t ChunkEnd(int64_t at, int64_t limit) {
  return std::min((at / kJournalChunk + 1) * kJournalChunk, limit);
}

bool ReadAt(FileHandle& handle, int64_t at, uint8_t* bytes, size_t count) {
  return handle.Seek(at, SEEK_SET) && handle.Read(bytes, count) == count;
}

// Writes [at, at + size) and hands it to the system: first up to the next chunk edge, then the
// rest from the edge on, so that however the stream splits a large write, its calls start on
// the grid and each lands whole chunks (the last one excepted).
bool WriteOnTheGrid(FileHandle& file, int64_t at, const uint8_t* bytes, size_t size) {
  const size_t head = static_cast<size_t>(std::min<int64_t>(ChunkEnd(at, at + size) - at, size));
  if (!file.Seek(at, SEEK_SET)) return false;
  if (file.Write(bytes, head) != head || !file.Flush()) return false;
  const size_t rest = size - head;
  return rest == 0 || (file.Write(bytes + head, rest) == rest && file.Flush());
}

}  // namespace

Failure JournalWriteFailure(const FileHandle& handle) {
  const uint32_t error = handle.LastError();
  TagReason reason = ReasonForSystemError(error);
  if (reason != TagReasonNoSpace && reason != TagReasonOutOfMemory && reason != TagReasonReadOnly) {
    reason = TagReasonWriteError;
  }
  return FailureOf(reason, error);
}

// A seek or read on a stream with writes pending flushes them first: a full disk shows there.
Failure JournalReadFailure(const FileHandle& handle) {
  const uint32_t error = handle.LastError();
  const TagReason reason = ReasonForSystemError(error);
  return FailureOf(
      reason == TagReasonOutOfMemory || reason == TagReasonNoSpace ? reason : TagReasonReadError,
      error);
}

RegionDiff::RegionDiff(FileHandle& file, FileHandle& out, int64_t start, size_t keepLimit)
    : file_(file), out_(out), start_(start), keepLimit_(keepLimit), heldFrom_(start) {}

// A whole window that comes in one piece (a picture's data) is compared where it lies; only
// the ends of pieces are gathered.
bool RegionDiff::Add(const uint8_t* data, size_t size, Failure& why) {
  while (size > 0) {
    const int64_t edge = (heldFrom_ / kWindow + 1) * kWindow;
    const int64_t heldTo = heldFrom_ + static_cast<int64_t>(fresh_.size());
    const size_t take = static_cast<size_t>(std::min<int64_t>(edge - heldTo, size));
    const bool whole = fresh_.empty() && heldTo + static_cast<int64_t>(take) == edge;
    if (!whole) fresh_.insert(fresh_.end(), data, data + take);
    length_ += static_cast<int64_t>(take);
    if (whole && !Compare(data, take, why)) return false;
    if (!whole && heldTo + static_cast<int64_t>(take) == edge && !CompareHeld(why)) return false;
    data += take;
    size -= take;
  }
  return true;
}

bool RegionDiff::Finish(Failure& why) {
  return CompareHeld(why);
}

bool RegionDiff::CompareHeld(Failure& why) {
  if (!Compare(fresh_.data(), fresh_.size(), why)) return false;
  fresh_.clear();
  return true;
}

bool RegionDiff::Compare(const uint8_t* fresh, size_t held, Failure& why) {
  if (held == 0) return true;
  const uint8_t* old = file_.HeldBytes(heldFrom_, held);
  if (old == nullptr) {
    old_.resize(held);
    if (!ReadAt(file_, heldFrom_, old_.data(), held)) return why = JournalReadFailure(file_), false;
    old = old_.data();
  }
  const int64_t heldTo = heldFrom_ + static_cast<int64_t>(held);
  for (int64_t at = heldFrom_; at < heldTo;) {
    const int64_t end = ChunkEnd(at, heldTo);
    const size_t size = static_cast<size_t>(end - at);
    const uint8_t* was = old + (at - heldFrom_);
    const uint8_t* will = fresh + (at - heldFrom_);
    size_t first = 0, last = 0;
    if (!ChangedSpan(was, will, size, first, last)) {
      unchanged_.Add(was, size);
    } else {
      const size_t length = last - first;
      ranges_.push_back({at + static_cast<int64_t>(first), static_cast<int64_t>(length),
                         ChunkChecksumOf(was, size), ChunkChecksumOf(will, size)});
      if (out_.Write(will + first, length) != length) {
        return why = JournalWriteFailure(out_), false;
      }
      payloadSum_.Add(will + first, length);
      payloadLength_ += static_cast<int64_t>(length);
      if (keeping_ && kept_.size() + length > keepLimit_) {
        keeping_ = false;
        std::vector<uint8_t>().swap(kept_);
      }
      if (keeping_) kept_.insert(kept_.end(), will + first, will + last);
    }
    at = end;
  }
  heldFrom_ = heldTo;
  return true;
}

RangesMatch MatchRanges(FileHandle& file, int64_t start, int64_t length,
                        const std::vector<ChangedRange>& ranges, uint64_t unchangedSum,
                        Failure& why) {
  std::vector<uint8_t> window(static_cast<size_t>(std::min(kWindow, std::max<int64_t>(length, 1))));
  ChunkChecksum unchanged;
  size_t next = 0;
  bool allNew = true;
  for (int64_t from = start; from < start + length;) {
    const int64_t to = std::min((from / kWindow + 1) * kWindow, start + length);
    if (!ReadAt(file, from, window.data(), static_cast<size_t>(to - from))) {
      return why = JournalReadFailure(file), RangesMatch::kUnreadable;
    }
    for (int64_t at = from; at < to; at = ChunkEnd(at, to)) {
      const uint8_t* bytes = window.data() + (at - from);
      const size_t size = static_cast<size_t>(ChunkEnd(at, to) - at);
      if (next == ranges.size() || ranges[next].at / kJournalChunk != at / kJournalChunk) {
        unchanged.Add(bytes, size);
        continue;
      }
      const uint64_t sum = ChunkChecksumOf(bytes, size);
      if (sum != ranges[next].newSum) {
        if (sum != ranges[next].oldSum) return RangesMatch::kStale;
        allNew = false;
      }
      ++next;
    }
    from = to;
  }
  if (next != ranges.size() || unchanged.Value() != unchangedSum) return RangesMatch::kStale;
  return allNew ? RangesMatch::kApplied : RangesMatch::kPartly;
}

std::vector<uint8_t> RangesBuffer(const std::vector<ChangedRange>& ranges) {
  int64_t total = 0;
  for (const ChangedRange& range : ranges) total += range.length;
  // Every range lies within one chunk: a piece of the read back holds at least one.
  return std::vector<uint8_t>(
      static_cast<size_t>(std::max(std::min(total, kReadBackPiece), kJournalChunk)));
}

bool ApplyRanges(const std::vector<ChangedRange>& ranges, const RangesSource& source,
                 std::vector<uint8_t>& buffer, FileHandle& file, Failure& why) {
  int64_t done = 0;  // bytes of the payload written
  for (size_t i = 0; i < ranges.size();) {
    const int64_t at = ranges[i].at;
    int64_t length = 0;
    size_t j = i;
    while (j < ranges.size() && ranges[j].at == at + length &&
           (source.kept != nullptr ||
            length + ranges[j].length <= static_cast<int64_t>(buffer.size()))) {
      length += ranges[j++].length;
    }
    const uint8_t* bytes = buffer.data();
    if (source.kept != nullptr) {
      bytes = source.kept + done;
    } else {
      if (!ReadAt(*source.journal, source.payloadAt + done, buffer.data(),
                  static_cast<size_t>(length))) {
        return why = JournalReadFailure(*source.journal), false;
      }
    }
    if (!WriteOnTheGrid(file, at, bytes, static_cast<size_t>(length))) {
      return why = JournalWriteFailure(file), false;
    }
    done += length;
    i = j;
  }
  if (!file.Sync()) return why = JournalWriteFailure(file), false;
  return true;
}
