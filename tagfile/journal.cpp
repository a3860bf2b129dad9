// Order of a commit: journal written as a draft without its name, put on disk, given its name,
// its folder on disk, file written, file on disk, journal removed. A kill or a power cut before
// the journal has its name leaves the old file and no journal; after it, a complete journal
// that the next open finishes. The chunks lie on the file's own 4 KiB grid, the unit in which
// the system writes a file's pages back, so that a copy cut short anywhere leaves every chunk
// old or new. An in-place write journals only the ranges that change, and applies them from
// memory; a rewrite journals the whole new file and copies it back from the journal.
#include "tagfile/journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/checksum.h"
#include "core/flac_block_header.h"
#include "platform/files.h"
#include "tagfile/journal_format.h"
#include "tagfile/journal_ranges.h"

namespace {

using Kind = JournalKind;
using Header = JournalHeader;

const uint8_t kClearedMarker[4] = {0, 0, 0, 0};
constexpr size_t kHeaderSize = kJournalHeaderSize;
constexpr size_t kClosingSize = kJournalClosingSize;
constexpr int64_t kChunk = kJournalChunk;
// Copies move this much per system call; a multiple of the chunk, so that every call ends on
// a chunk's edge.
constexpr int64_t kCopyPiece = int64_t{1024} * 1024;
// The changed ranges of an in-place write are applied from memory up to this much; past it,
// read back from the journal, so that a commit never holds a large region twice.
constexpr size_t kKeptRanges = size_t{128} * 1024;

Failure ReasonOfWrite(const FileHandle& handle) {
  return JournalWriteFailure(handle);
}

Failure ReasonOfRead(const FileHandle& handle) {
  return JournalReadFailure(handle);
}

// A buffer for moving `span` bytes in pieces: no larger than a piece or than the span, and
// left uninitialised, since every byte is read into before it is used.
class PieceBuffer {
 public:
  explicit PieceBuffer(int64_t span)
      : size_(static_cast<size_t>(std::min<int64_t>(kCopyPiece, std::max<int64_t>(span, 1)))),
        bytes_(new uint8_t[size_]) {}
  uint8_t* data() { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

// One checksum for each chunk of the grid that bytes fed from `start` on touch.
class ChunkSums {
 public:
  explicit ChunkSums(int64_t start = 0) : at_(start) {}
  void Add(const uint8_t* data, size_t size) {
    while (size > 0) {
      const int64_t edge = (at_ / kChunk + 1) * kChunk;
      const size_t piece = static_cast<size_t>(std::min<int64_t>(edge - at_, size));
      sum_.Add(data, piece);
      open_ = true;
      data += piece;
      size -= piece;
      at_ += static_cast<int64_t>(piece);
      if (at_ == edge) Close();
    }
  }
  void AddZeros(int64_t count) {
    static const uint8_t zeros[kChunk] = {};
    while (count > 0) {
      const size_t piece = static_cast<size_t>(std::min<int64_t>(count, kChunk));
      Add(zeros, piece);
      count -= static_cast<int64_t>(piece);
    }
  }
  int64_t At() const { return at_; }
  std::vector<uint64_t> Finish() {
    if (open_) Close();
    return std::move(sums_);
  }

 private:
  void Close() {
    sums_.push_back(sum_.Value());
    sum_ = ChunkChecksum();
    open_ = false;
  }
  int64_t at_;
  ChunkChecksum sum_;
  bool open_ = false;
  std::vector<uint64_t> sums_;
};

bool ReadAt(FileHandle& handle, int64_t at, uint8_t* bytes, size_t count) {
  return handle.Seek(at, SEEK_SET) && handle.Read(bytes, count) == count;
}

bool WriteAt(FileHandle& handle, int64_t at, const uint8_t* bytes, size_t count) {
  return handle.Seek(at, SEEK_SET) && handle.Write(bytes, count) == count;
}

// The chunk checksums of `file`'s bytes over [start, end), the bytes past `size` taken as
// zeros (a file that has not grown yet, or was extended for room). With `marker`, zeros there
// count as the bytes of "fLaC": the rewrite clears it while it copies.
bool FileChunkSums(FileHandle& file, int64_t start, int64_t end, int64_t size, int64_t marker,
                   std::vector<uint64_t>& sums) {
  ChunkSums chunks(start);
  const int64_t stop = std::min(end, size);
  if (start < stop && !file.Seek(start, SEEK_SET)) return false;
  PieceBuffer buffer(stop - start);
  for (int64_t at = start; at < stop;) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(stop - at, buffer.size()));
    if (file.Read(buffer.data(), piece) != piece) return false;
    if (marker >= at && marker + 4 <= at + static_cast<int64_t>(piece)) {
      // Byte by byte: a write of the marker cut short leaves some of it cleared.
      uint8_t* there = buffer.data() + (marker - at);
      for (int i = 0; i < 4; ++i) {
        if (there[i] == 0) there[i] = kFlacStreamMarker[i];
      }
    }
    chunks.Add(buffer.data(), piece);
    at += static_cast<int64_t>(piece);
  }
  chunks.AddZeros(end - std::max(start, stop));
  sums = chunks.Finish();
  return true;
}

// Where a copy's piece that starts at `at` ends: at the next chunk edge when `at` lies off the
// grid, else at the next piece edge. Every write, and every flush of the stream's buffer, then
// starts and ends on the grid (the last one excepted), so that a copy cut short anywhere, or
// landing page by page, leaves each chunk whole old or whole new.
int64_t PieceEnd(int64_t at, int64_t to) {
  const int64_t edge =
      at % kChunk != 0 ? (at / kChunk + 1) * kChunk : (at / kCopyPiece + 1) * kCopyPiece;
  return std::min(to, edge);
}

// Copies the payload's bytes over [from, to) of the file from the journal, in pieces that end
// on the grid. With `cleared`, the bytes of the marker there are written as zeros: a rewrite
// puts the marker back only once the rest is on disk.
bool CopyPayload(FileHandle& journal, const Header& header, FileHandle& file, int64_t from,
                 int64_t to, int64_t cleared, PieceBuffer& buffer, Failure& why) {
  if (from >= to) return true;
  if (!journal.Seek(static_cast<int64_t>(kHeaderSize) + (from - header.offset), SEEK_SET)) {
    why = ReasonOfRead(journal);
    return false;
  }
  if (!file.Seek(from, SEEK_SET)) {
    why = ReasonOfWrite(file);
    return false;
  }
  for (int64_t at = from; at < to;) {
    const size_t piece = std::min(static_cast<size_t>(PieceEnd(at, to) - at), buffer.size());
    if (journal.Read(buffer.data(), piece) != piece) {
      why = ReasonOfRead(journal);
      return false;
    }
    for (int64_t byte = std::max(cleared, at);
         cleared >= 0 && byte < cleared + 4 && byte < at + static_cast<int64_t>(piece); ++byte) {
      buffer.data()[byte - at] = 0;
    }
    if (file.Write(buffer.data(), piece) != piece || !file.Flush()) {
      why = ReasonOfWrite(file);
      return false;
    }
    at += static_cast<int64_t>(piece);
  }
  return true;
}

// Writes the journal into the file. The same steps finish a copy cut short: each one writes
// what it would have written the first time.
// `buffer` is allocated by the caller before anything is written: a shortage of memory halfway
// would leave the file torn by this very process.
bool ApplyFrom(FileHandle& journal, const Header& header, FileHandle& file, PieceBuffer& buffer,
               Failure& why) {
  if (header.kind == Kind::kRegion) {
    if (!CopyPayload(journal, header, file, header.offset, header.offset + header.length, -1,
                     buffer, why)) {
      return false;
    }
    if (!file.Sync()) return why = ReasonOfWrite(file), false;
    return true;
  }
  // Room first: once the copy has begun, a full disk would leave the file torn.
  if (!file.Reserve(header.newSize)) return why = ReasonOfWrite(file), false;
  uint8_t marker[4];
  if (!ReadAt(file, header.marker, marker, 4)) return why = ReasonOfRead(file), false;
  if (std::memcmp(marker, kClearedMarker, 4) != 0) {
    if (!WriteAt(file, header.marker, kClearedMarker, 4) || !file.Sync()) {
      return why = ReasonOfWrite(file), false;
    }
  }
  if (!CopyPayload(journal, header, file, 0, header.newSize, header.marker, buffer, why)) {
    return false;
  }
  const int64_t size = file.Size();
  if (size < 0) return why = ReasonOfRead(file), false;
  if (size > header.newSize && !file.Truncate(header.newSize)) {
    return why = ReasonOfWrite(file), false;
  }
  if (!file.Sync() || !WriteAt(file, header.marker, kFlacStreamMarker, 4) || !file.Sync()) {
    return why = ReasonOfWrite(file), false;
  }
  return true;
}

// Closes the journal, then removes it at the name only while the name still leads to the
// journal that was read (Windows removes no file that is open). The removal is not flushed: a
// journal that a power cut brings back was applied already, and is recognised as such.
bool RemoveJournal(FileSystem& files, const Utf16String& journalPath,
                   std::unique_ptr<FileHandle>& journal) {
  FileStatus held, named;
  if (!journal->Status(held)) return journal.reset(), false;
  // Looked at before the handle closes, so that a shortage of memory here leaves the handle
  // for another try.
  const bool looked = files.Inspect(journalPath, named, nullptr);
  journal.reset();
  if (!looked) return false;
  if (named.identity.index != 0 && !(named.identity == held.identity)) return false;
  return files.Remove(journalPath);
}

// A file at the journal's name counts only when it is a regular file, owned by the file's
// owner (or made by this very user) and writable by nobody else.
bool Trusted(const FileStatus& journal, const FileStatus& file) {
  return journal.regular && !journal.link && !journal.othersMayWrite &&
         (journal.owner == file.owner || journal.owner == CurrentUserId());
}

Failure Unreadable(uint32_t error) {
  return FailureOf(TagReasonJournalUnreadable, error);
}

}  // namespace

// Counts and checksums what libFLAC writes, and passes it on to the journal after its header:
// the whole new file, or the ranges in which an in-place region differs from the file. The
// one seek an in-place write makes, to where the metadata starts, gives the payload's offset.
class JournalWriter::PayloadWriter final : public FileHandle {
 public:
  // `original`: the file an in-place region is compared with; null for a whole new file.
  PayloadWriter(FileHandle& journal, FileHandle* original)
      : journal_(journal), original_(original) {}

  size_t Read(void*, size_t) override { return 0; }
  // Runs inside libFLAC's write: a shortage of memory is reported as a failed write, never
  // thrown through it.
  size_t Write(const void* buffer, size_t bytes) override {
    if (failed_) return 0;
    try {
      return original_ != nullptr ? AddToRegion(buffer, bytes) : AddToFile(buffer, bytes);
    } catch (const std::bad_alloc&) {
      failed_ = true;
      failure_ = FailureOf(TagReasonOutOfMemory);
      return 0;
    }
  }
  bool Seek(int64_t offset, int origin) override {
    if (origin != SEEK_SET || offset < 0) return false;
    if (length_ == 0) {
      offset_ = offset;
      return true;
    }
    // Anywhere but on from the last byte written would leave a gap the journal cannot hold.
    return offset == offset_ + length_;
  }
  int64_t Tell() override { return offset_ + length_; }
  bool AtEnd() override { return false; }
  int64_t Size() override { return offset_ + length_; }
  bool Truncate(int64_t) override { return false; }
  bool Sync() override { return false; }
  bool Identity(FileIdentity&) override { return false; }
  bool Status(FileStatus&) override { return false; }
  bool Flush() override { return false; }
  bool Reserve(int64_t) override { return false; }
  uint32_t LastError() const override { return journal_.LastError(); }
  LockResult Lock(bool, bool) override { return LockResult::kFailed; }
  bool Close() override { return false; }
  bool Publish() override { return false; }

  int64_t Offset() const { return offset_; }
  int64_t Length() const { return length_; }
  const Checksum& Sum() const { return sum_; }
  ChunkSums& Chunks() { return chunks_; }
  // Of an in-place region; null when libFLAC wrote none of it.
  RegionDiff* Diff() { return diff_.get(); }
  // Why a write failed, when it was not the journal's own write.
  bool Failed(Failure& why) const { return failed_ && (why = failure_, true); }

 private:
  size_t AddToFile(const void* buffer, size_t bytes) {
    const size_t written = journal_.Write(buffer, bytes);
    if (length_ == 0) chunks_ = ChunkSums(offset_);
    sum_.Add(static_cast<const uint8_t*>(buffer), written);
    chunks_.Add(static_cast<const uint8_t*>(buffer), written);
    length_ += static_cast<int64_t>(written);
    return written;
  }
  size_t AddToRegion(const void* buffer, size_t bytes) {
    if (!diff_) diff_ = std::make_unique<RegionDiff>(*original_, journal_, offset_, kKeptRanges);
    if (!diff_->Add(static_cast<const uint8_t*>(buffer), bytes, failure_)) {
      failed_ = true;
      return 0;
    }
    length_ += static_cast<int64_t>(bytes);
    return bytes;
  }

  FileHandle& journal_;
  FileHandle* original_;
  Checksum sum_;
  ChunkSums chunks_;
  std::unique_ptr<RegionDiff> diff_;
  int64_t offset_ = 0;
  int64_t length_ = 0;
  bool failed_ = false;
  Failure failure_;
};

Utf16String JournalPathOf(const Utf16String& canonicalPath) {
  return JournalPathFor(canonicalPath, FileNameMeasure());
}

JournalWriter::JournalWriter(FileSystem& files, const Utf16String& journalPath)
    : files_(files), journalPath_(journalPath) {}

std::unique_ptr<JournalWriter> JournalWriter::Start(FileSystem& files,
                                                    const Utf16String& journalPath, Content content,
                                                    FileHandle& file, Failure& why) {
  std::unique_ptr<JournalWriter> journal(new JournalWriter(files, journalPath));
  journal->content_ = content;
  // A draft: it takes the journal's name only once it is complete and on disk, so that no
  // power cut can leave a journal whose first pages were lost at the name.
  Failure opened;
  journal->journal_ = files.Open(journalPath, OpenMode::kDraft, &opened);
  if (!journal->journal_) {
    // Whatever stands there now came after the look at the name; it is not ours.
    why = opened.reason == TagReasonUnexpected || opened.reason == TagReasonNotAFile
              ? FailureOf(TagReasonJournalObstacle, opened.systemError)
              : opened;
    return nullptr;
  }
  // The header's place is kept; it is written last, and until then its checksum does not
  // hold.
  uint8_t bytes[kHeaderSize];
  EncodeDraftHeader(content == Content::kRegion ? Kind::kRanges : Kind::kWholeFile, bytes);
  if (journal->journal_->Write(bytes, kHeaderSize) != kHeaderSize) {
    why = ReasonOfWrite(*journal->journal_);
    return nullptr;
  }
  journal->payload_ = std::make_unique<PayloadWriter>(
      *journal->journal_, content == Content::kRegion ? &file : nullptr);
  return journal;
}

JournalWriter::~JournalWriter() {
  if (applying_ || !journal_) return;
  Abandon();
}

void JournalWriter::Abandon() {
  if (applying_ || !journal_) return;
  if (!published_) {
    // A draft goes with its handle.
    journal_.reset();
    return;
  }
  // Runs in the destructor as well, while an exception may be on its way: a shortage of
  // memory leaves an unsealed journal, which the next open removes as incomplete.
  try {
    RemoveJournal(files_, journalPath_, journal_);
  } catch (const std::bad_alloc&) {
    journal_.reset();
  }
}

FileHandle& JournalWriter::Payload() {
  return *payload_;
}

Failure JournalWriter::PayloadFailure() const {
  Failure why;
  return payload_->Failed(why) ? why : ReasonOfWrite(*journal_);
}

struct JournalWriter::Sealed {
  Header header;
  bool nothingChanged = false;  // the region holds the new bytes already: no journal
};

// The table and the closing record after the payload, the header last (until it is on disk its
// checksum does not hold), all on disk; then the name, and the folder on disk.
// `follows`: the payload went out in one run from the header on, and nothing moved the
// journal's position since, so the table goes where it stands, without a seek.
bool JournalWriter::Publish(const std::vector<uint8_t>& table, Checksum body, bool follows,
                            Failure& why) {
  Header& header = sealed_->header;
  body.Add(table.data(), table.size());
  header.bodyChecksum = body.Value();
  uint8_t bytes[kHeaderSize];
  EncodeHeader(header, bytes);
  const int64_t tableAt = static_cast<int64_t>(kHeaderSize) + header.length;
  const bool tableOut = follows ? journal_->Write(table.data(), table.size()) == table.size()
                                : WriteAt(*journal_, tableAt, table.data(), table.size());
  if (!tableOut || !WriteAt(*journal_, 0, bytes, kHeaderSize) || !journal_->Sync()) {
    return why = ReasonOfWrite(*journal_), false;
  }
  if (!journal_->Publish()) {
    // Whatever took the name since it was looked at is not ours.
    const uint32_t error = journal_->LastError();
    return why = ReasonForSystemError(error) == TagReasonUnexpected
                     ? FailureOf(TagReasonJournalObstacle, error)
                     : ReasonOfWrite(*journal_),
           false;
  }
  published_ = true;
  if (!files_.SyncFolderOf(journalPath_)) return why = FailureOf(TagReasonWriteError), false;
  return true;
}

bool JournalWriter::Seal(FileHandle& file, const FileStatus& asRead, int64_t markerOffset,
                         Failure& why) {
  sealed_ = std::make_unique<Sealed>();
  Header& header = sealed_->header;
  if (asRead.size < 0) return why = FailureOf(TagReasonUnexpected), false;
  header.oldSize = asRead.size;
  header.identity = asRead.identity;
  header.offset = payload_->Offset();
  return content_ == Content::kRegion ? SealRanges(why) : SealWholeFile(file, markerOffset, why);
}

bool JournalWriter::SealRanges(Failure& why) {
  Header& header = sealed_->header;
  header.kind = Kind::kRanges;
  header.newSize = header.oldSize;
  header.regionLength = payload_->Length();
  RegionDiff* diff = payload_->Diff();
  if (header.offset + header.regionLength > header.oldSize) {
    return why = FailureOf(TagReasonUnexpected), false;
  }
  if (diff == nullptr) return why = FailureOf(TagReasonUnexpected), false;
  if (!diff->Finish(why)) return false;
  header.length = diff->PayloadLength();
  header.rangeCount = static_cast<int64_t>(diff->Ranges().size());
  header.unchangedSum = diff->UnchangedSum();
  if (header.rangeCount == 0) {
    sealed_->nothingChanged = true;
    return true;
  }
  std::vector<uint8_t> table;
  EncodeRanges(diff->Ranges(), table);
  uint8_t closing[kClosingSize];
  EncodeClosing(header, closing);
  table.insert(table.end(), closing, closing + kClosingSize);
  // The ranges went to the journal one after another as they were found.
  return Publish(table, diff->PayloadSum(), true, why);
}

bool JournalWriter::SealWholeFile(FileHandle& file, int64_t markerOffset, Failure& why) {
  Header& header = sealed_->header;
  header.kind = Kind::kWholeFile;
  header.length = payload_->Length();
  header.newSize = header.length;
  header.marker = markerOffset;
  // The new bytes' chunks, the part of the range past the new file's end taken as zeros.
  ChunkSums& fresh = payload_->Chunks();
  if (header.length == 0) fresh = ChunkSums(header.RangeStart());
  fresh.AddZeros(header.RangeEnd() - fresh.At());
  const std::vector<uint64_t> freshSums = fresh.Finish();
  std::vector<uint64_t> oldSums;
  if (!FileChunkSums(file, header.RangeStart(), header.RangeEnd(), header.oldSize, -1, oldSums)) {
    return why = ReasonOfRead(file), false;
  }
  if (static_cast<int64_t>(oldSums.size()) != header.Chunks() ||
      freshSums.size() != oldSums.size()) {
    return why = FailureOf(TagReasonUnexpected), false;
  }
  // The marker the copy clears and puts back must be the one both files have.
  uint8_t was[4], will[4];
  if (!ReadAt(file, header.marker, was, 4)) return why = ReasonOfRead(file), false;
  if (!ReadAt(*journal_, static_cast<int64_t>(kHeaderSize) + header.marker, will, 4)) {
    return why = ReasonOfRead(*journal_), false;
  }
  if (std::memcmp(was, kFlacStreamMarker, 4) != 0 || std::memcmp(will, kFlacStreamMarker, 4) != 0) {
    return why = FailureOf(TagReasonUnexpected), false;
  }
  std::vector<uint8_t> table;
  EncodeChunkTable(oldSums, freshSums, table);
  uint8_t closing[kClosingSize];
  EncodeClosing(header, closing);
  table.insert(table.end(), closing, closing + kClosingSize);
  // The marker was read back from the journal: its position moved.
  return Publish(table, payload_->Sum(), false, why);
}

bool JournalWriter::Apply(FileHandle& file, Failure& why) {
  const Header& header = sealed_->header;
  if (sealed_->nothingChanged) {
    Abandon();
    return true;
  }
  // Buffers before the room: a reservation may extend the file with zeros, which a shortage
  // of memory after it would leave behind. The ranges of an in-place write are applied from
  // memory when they were kept.
  RegionDiff* diff = header.kind == Kind::kRanges ? payload_->Diff() : nullptr;
  const bool fromMemory = diff != nullptr && diff->Kept() != nullptr;
  PieceBuffer buffer(header.kind == Kind::kWholeFile ? header.length : 1);
  std::vector<uint8_t> rangesBuffer;
  if (diff != nullptr && !fromMemory) rangesBuffer = RangesBuffer(diff->Ranges());
  // Room first, while a failure still leaves the file as it was and the journal goes.
  if (header.kind == Kind::kWholeFile && !file.Reserve(header.newSize)) {
    why = ReasonOfWrite(file);
    Abandon();
    return false;
  }
  // From here on the journal is the only whole copy of the new file: it stays.
  applying_ = true;
  if (diff != nullptr) {
    const RangesSource source{diff->Kept(), journal_.get(), static_cast<int64_t>(kHeaderSize)};
    if (!ApplyRanges(diff->Ranges(), source, rangesBuffer, file, why)) return false;
  } else if (!ApplyFrom(*journal_, header, file, buffer, why)) {
    return false;
  }
  RemoveAfterApply();
  return true;
}

// The file holds the new bytes on disk: the commit stands even when the journal cannot go; a
// shortage of memory gets a second try, and what stays the next open sees applied.
void JournalWriter::RemoveAfterApply() {
  FileStatus held;
  const bool known = journal_->Status(held);
  for (int attempt = 0; known && attempt < 2; ++attempt) {
    try {
      FileStatus named;
      if (!files_.Inspect(journalPath_, named, nullptr) ||
          (named.identity.index != 0 && !(named.identity == held.identity))) {
        break;
      }
      journal_.reset();
      files_.Remove(journalPath_);
      break;
    } catch (const std::bad_alloc&) {
    }
  }
  journal_.reset();
}

namespace {

// What stands at the journal's name, for the file open in `file`.
Recovery LookAtJournalName(FileSystem& files, const Utf16String& journalPath, FileHandle& file,
                           Failure& why) {
  FileStatus named, held;
  Failure looked;
  if (!files.Inspect(journalPath, named, &looked)) {
    if (looked.reason == TagReasonNotFound) return Recovery::kNone;
    why = Unreadable(looked.systemError);
    return Recovery::kUnreadable;
  }
  if (!file.Status(held)) {
    why = ReasonOfRead(file);
    return Recovery::kUnreadable;
  }
  return Trusted(named, held) ? Recovery::kFound : Recovery::kObstacle;
}

}  // namespace

Recovery LookForJournal(FileSystem& files, const Utf16String& journalPath, FileHandle& file,
                        Failure& why) {
  // Under the file's lock no writer of its journal is at work: a draft's temporary file that
  // stands is what a crash left. Where only a file system without unnamed files gives drafts a
  // name, the next writer clears them, and a read looks at the journal's name alone rather
  // than list the folder.
  if (files.DraftsHaveNames()) files.RemoveLeftDrafts(journalPath);
  return LookAtJournalName(files, journalPath, file, why);
}

namespace {

enum class Verdict { kIncomplete, kObstacle, kUnreadable, kComplete };

// A complete journal as read: its header, and its table of chunks or of ranges.
struct ReadBack {
  Header header;
  std::vector<uint8_t> table;
  std::vector<ChangedRange> ranges;
};

// Reads and checks the body of a journal whose header holds: its checksum, its closing record
// and its table.
Verdict ReadBody(FileHandle& journal, int64_t size, int64_t bodySize, ReadBack& found,
                 Failure& why) {
  Header& header = found.header;
  PieceBuffer buffer(bodySize);
  Checksum body;
  for (int64_t left = bodySize; left > 0;) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(left, buffer.size()));
    if (journal.Read(buffer.data(), piece) != piece) {
      return why = Unreadable(journal.LastError()), Verdict::kUnreadable;
    }
    body.Add(buffer.data(), piece);
    left -= static_cast<int64_t>(piece);
  }
  if (body.Value() != header.bodyChecksum) return Verdict::kIncomplete;
  // Complete, but of a layout without chunks (or numbers that do not hold): not ours to
  // apply, nor to remove.
  uint8_t closing[kClosingSize];
  if (bodySize < static_cast<int64_t>(kClosingSize)) return Verdict::kObstacle;
  if (!ReadAt(journal, size - static_cast<int64_t>(kClosingSize), closing, kClosingSize)) {
    return why = Unreadable(journal.LastError()), Verdict::kUnreadable;
  }
  if (!DecodeClosing(closing, bodySize, header)) return Verdict::kObstacle;
  found.table.resize(static_cast<size_t>(header.TableSize()));
  if (!ReadAt(journal, static_cast<int64_t>(kHeaderSize) + header.length, found.table.data(),
              found.table.size())) {
    return why = Unreadable(journal.LastError()), Verdict::kUnreadable;
  }
  if (header.kind == Kind::kRanges && !DecodeRanges(found.table, header, found.ranges)) {
    return Verdict::kObstacle;
  }
  return Verdict::kComplete;
}

// Reads and checks our journal: its mark, its header, then its body.
Verdict ReadJournal(FileHandle& journal, int64_t size, ReadBack& found, Failure& why) {
  uint8_t bytes[kHeaderSize];
  const size_t wanted = static_cast<size_t>(std::min<int64_t>(size, kHeaderSize));
  const size_t got = journal.Read(bytes, wanted);
  if (got != wanted) return why = Unreadable(journal.LastError()), Verdict::kUnreadable;
  if (got < kJournalMarkSize) {
    // Cut short before its mark was out: ours only if what is there is the start of it.
    return StartsLikeJournal(bytes, got) ? Verdict::kIncomplete : Verdict::kObstacle;
  }
  if (!IsJournalMark(bytes)) return Verdict::kObstacle;
  int64_t bodySize = 0;
  if (got < kHeaderSize || !DecodeHeader(bytes, found.header, bodySize) ||
      size != static_cast<int64_t>(kHeaderSize) + bodySize) {
    return Verdict::kIncomplete;
  }
  return ReadBody(journal, size, bodySize, found, why);
}

enum class Match { kStale, kPartly, kApplied, kUnreadable };

// Whether every chunk of the journal's range holds its old or its new bytes in the file.
Match MatchFile(FileHandle& file, const ReadBack& found, Failure& why) {
  const Header& header = found.header;
  const int64_t size = file.Size();
  if (size < 0) return why = ReasonOfRead(file), Match::kUnreadable;
  if (header.kind == Kind::kWholeFile ? size > header.RangeEnd() : size != header.oldSize) {
    return Match::kStale;
  }
  if (header.kind == Kind::kRanges) {
    switch (MatchRanges(file, header.offset, header.regionLength, found.ranges, header.unchangedSum,
                        why)) {
      case RangesMatch::kStale:
        return Match::kStale;
      case RangesMatch::kPartly:
        return Match::kPartly;
      case RangesMatch::kApplied:
        return Match::kApplied;
      case RangesMatch::kUnreadable:
        break;
    }
    return Match::kUnreadable;
  }
  std::vector<uint64_t> sums;
  if (!FileChunkSums(file, header.RangeStart(), header.RangeEnd(), size,
                     header.kind == Kind::kWholeFile ? header.marker : -1, sums) ||
      static_cast<int64_t>(sums.size()) != header.Chunks()) {
    return why = ReasonOfRead(file), Match::kUnreadable;
  }
  bool allNew = true;
  for (size_t i = 0; i < sums.size(); ++i) {
    if (sums[i] == NewChunkSum(found.table, i)) continue;
    if (sums[i] != OldChunkSum(found.table, i)) return Match::kStale;
    allNew = false;
  }
  if (allNew && header.kind == Kind::kWholeFile) {
    uint8_t marker[4];
    if (!ReadAt(file, header.marker, marker, 4)) {
      return why = ReasonOfRead(file), Match::kUnreadable;
    }
    allNew = size == header.newSize && std::memcmp(marker, kFlacStreamMarker, 4) == 0;
  }
  return allNew ? Match::kApplied : Match::kPartly;
}

// Rolls a journal read back forward into the file: its ranges, or its whole range.
bool RollForward(FileHandle& journal, const ReadBack& found, FileHandle& file, Failure& why) {
  if (found.header.kind == Kind::kRanges) {
    std::vector<uint8_t> buffer = RangesBuffer(found.ranges);
    const RangesSource source{nullptr, &journal, static_cast<int64_t>(kHeaderSize)};
    return ApplyRanges(found.ranges, source, buffer, file, why);
  }
  PieceBuffer buffer(found.header.length);
  return ApplyFrom(journal, found.header, file, buffer, why);
}

}  // namespace

Recovery RecoverJournal(FileSystem& files, const Utf16String& journalPath, FileHandle& file,
                        bool writable, Failure& why) {
  // Under the file's exclusive lock no writer of its journal is at work: a draft's temporary
  // file that stands is what a crash left.
  files.RemoveLeftDrafts(journalPath);
  const Recovery found = LookAtJournalName(files, journalPath, file, why);
  if (found != Recovery::kFound) return found;
  Failure opened;
  std::unique_ptr<FileHandle> journal = files.Open(journalPath, OpenMode::kJournal, &opened);
  if (!journal) {
    if (opened.reason == TagReasonNotFound) return Recovery::kNone;
    if (opened.reason == TagReasonNotAFile || opened.reason == TagReasonJournalObstacle) {
      return Recovery::kObstacle;
    }
    why = Unreadable(opened.systemError);
    return Recovery::kUnreadable;
  }
  FileStatus held, mine;
  if (!journal->Status(held) || !file.Status(mine)) {
    why = Unreadable(journal->LastError());
    return Recovery::kUnreadable;
  }
  // Looked at again through the handle: the name may have changed hands since.
  if (!Trusted(held, mine)) return Recovery::kObstacle;
  ReadBack read;
  switch (ReadJournal(*journal, held.size, read, why)) {
    case Verdict::kObstacle:
      return Recovery::kObstacle;
    case Verdict::kUnreadable:
      return Recovery::kUnreadable;
    case Verdict::kIncomplete:
      RemoveJournal(files, journalPath, journal);
      return Recovery::kRemoved;
    case Verdict::kComplete:
      break;
  }
  switch (MatchFile(file, read, why)) {
    case Match::kUnreadable:
      return Recovery::kUnreadable;
    case Match::kStale:
      RemoveJournal(files, journalPath, journal);
      return Recovery::kRemoved;
    case Match::kApplied:
      RemoveJournal(files, journalPath, journal);
      return Recovery::kApplied;
    case Match::kPartly:
      break;
  }
  if (!writable) {
    why = Unreadable(0);
    return Recovery::kUnreadable;
  }
  Failure applied;
  if (!RollForward(*journal, read, file, applied)) {
    why = Unreadable(applied.systemError);
    return Recovery::kUnreadable;
  }
  RemoveJournal(files, journalPath, journal);
  return Recovery::kApplied;
}
