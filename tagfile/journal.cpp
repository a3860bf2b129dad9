// Order of a commit: journal written as a draft without its name, put on disk, given its name,
// its folder on disk, file written, file on disk, journal removed. A kill or a power cut before
// the journal has its name leaves the old file and no journal; after it, a complete journal
// that the next open finishes. The chunks lie on the file's own 4 KiB grid, the unit in which
// the system writes a file's pages back, so that a copy cut short anywhere leaves every chunk
// old or new.
#include "tagfile/journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/files.h"

namespace {

// The mark opens the journal; the closing record after the table carries a mark of its own,
// which a journal of the earlier layout (identity only, no chunks) lacks.
const char kMagic[8] = {'T', 'S', 'S', 'R', 'Y', 'J', '0', '1'};
const char kClosingMagic[8] = {'T', 'S', 'S', 'R', 'Y', 'C', 'K', '2'};
const uint8_t kFlacMarker[4] = {'f', 'L', 'a', 'C'};
const uint8_t kClearedMarker[4] = {0, 0, 0, 0};

enum class Kind : uint64_t { kRegion = 1, kWholeFile = 2 };

// The header: mark, kind, the file's volume and index, its size, the payload's offset, the
// length and checksum of all that follows, and a checksum of those 64 bytes. What follows is
// the payload, the table, and the closing record: its mark, the chunk size, the new size, the
// payload's length, the marker's offset, the chunk count, and a checksum of those 48 bytes.
constexpr size_t kHeaderSize = 72;
constexpr size_t kClosingSize = 56;
constexpr int64_t kChunk = 4096;
// Copies move this much per system call; a multiple of the chunk, so that every call ends on
// a chunk's edge.
constexpr int64_t kCopyPiece = int64_t{1024} * 1024;

// One load where the machine is little-endian, as every target of this code is; the bytes
// put together one by one elsewhere.
uint64_t LoadLittleEndian(const uint8_t* at) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
#else
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
#endif
}

// A 64-bit checksum over little-endian 8-byte words; it tells a torn journal from a complete
// one and one file's bytes from another's, it is not meant to stand against anyone.
class Checksum {
 public:
  void Add(const uint8_t* data, size_t size) {
    while (filled_ != 0 && size > 0) AddByte(*data++), --size;
    for (; size >= 8; data += 8, size -= 8) Mix(Load(data), 8);
    while (size > 0) AddByte(*data++), --size;
  }
  // A short last word is mixed in padded with zeros; the count folded in is that of the
  // bytes in whole words.
  uint64_t Value() const {
    const uint64_t state = filled_ != 0 ? Step(state_, word_) : state_;
    return state ^ count_;
  }

 private:
  static uint64_t Load(const uint8_t* at) { return LoadLittleEndian(at); }
  static uint64_t Step(uint64_t state, uint64_t word) {
    state = (state ^ word) * 0x100000001B3ull;
    return state ^ (state >> 29);
  }
  void AddByte(uint8_t byte) {
    word_ |= uint64_t{byte} << (8 * filled_);
    if (++filled_ == 8) Mix(word_, 8);
  }
  void Mix(uint64_t word, unsigned bytes) {
    state_ = Step(state_, word);
    count_ += bytes;
    word_ = 0;
    filled_ = 0;
  }
  uint64_t state_ = 0xCBF29CE484222325ull;
  uint64_t word_ = 0;
  uint64_t count_ = 0;
  unsigned filled_ = 0;
};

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

int64_t ChunkCount(int64_t start, int64_t end) {
  return end <= start ? 0 : (end - 1) / kChunk - start / kChunk + 1;
}

// A chunk's checksum: four lanes of the same mixing over 32-byte blocks, so that the lanes'
// multiplications overlap; every chunk of the file is summed once or twice per commit.
class ChunkChecksum {
 public:
  void Add(const uint8_t* data, size_t size) {
    count_ += size;
    if (filled_ != 0) {
      const size_t take = std::min(size, sizeof block_ - filled_);
      std::memcpy(block_ + filled_, data, take);
      filled_ += take;
      data += take;
      size -= take;
      if (filled_ < sizeof block_) return;
      Mix(block_);
      filled_ = 0;
    }
    for (; size >= sizeof block_; data += sizeof block_, size -= sizeof block_) Mix(data);
    std::memcpy(block_, data, size);
    filled_ = size;
  }
  uint64_t Value() const {
    ChunkChecksum copy = *this;
    if (copy.filled_ != 0) {
      std::memset(copy.block_ + copy.filled_, 0, sizeof block_ - copy.filled_);
      copy.Mix(copy.block_);
    }
    uint64_t value = count_;
    for (uint64_t lane : copy.lanes_) value = Step(value, lane);
    return value;
  }

 private:
  static uint64_t Load(const uint8_t* at) { return LoadLittleEndian(at); }
  static uint64_t Step(uint64_t state, uint64_t word) {
    state = (state ^ word) * 0x100000001B3ull;
    return state ^ (state >> 29);
  }
  void Mix(const uint8_t* block) {
    for (int lane = 0; lane < 4; ++lane) lanes_[lane] = Step(lanes_[lane], Load(block + 8 * lane));
  }
  uint64_t lanes_[4] = {0xCBF29CE484222325ull, 0x84222325CBF29CE4ull, 0x9E3779B97F4A7C15ull,
                        0xC2B2AE3D27D4EB4Full};
  uint8_t block_[32] = {};
  size_t filled_ = 0;
  uint64_t count_ = 0;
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

struct Header {
  Kind kind = Kind::kRegion;
  int64_t oldSize = 0;        // the file's size when the journal was made
  int64_t newSize = 0;        // and once it is applied
  int64_t offset = 0;         // where the payload goes
  int64_t length = 0;         // payload bytes
  int64_t marker = -1;        // a rewrite's "fLaC", cleared while the copy runs
  FileIdentity identity;      // the file's, for whoever looks; the chunks decide
  uint64_t bodyChecksum = 0;  // payload, table and closing record

  int64_t RangeStart() const { return kind == Kind::kRegion ? offset : 0; }
  int64_t RangeEnd() const {
    return kind == Kind::kRegion ? offset + length : std::max(oldSize, newSize);
  }
  int64_t Chunks() const { return ChunkCount(RangeStart(), RangeEnd()); }
  int64_t TableSize() const { return Chunks() * 16; }
  int64_t BodySize() const { return length + TableSize() + static_cast<int64_t>(kClosingSize); }
  int64_t JournalSize() const { return static_cast<int64_t>(kHeaderSize) + BodySize(); }
};

void Put64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Get64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

void EncodeHeader(const Header& header, uint8_t* bytes) {
  std::memcpy(bytes, kMagic, 8);
  Put64(bytes + 8, static_cast<uint64_t>(header.kind));
  Put64(bytes + 16, header.identity.volume);
  Put64(bytes + 24, header.identity.index);
  Put64(bytes + 32, static_cast<uint64_t>(header.oldSize));
  Put64(bytes + 40, static_cast<uint64_t>(header.offset));
  Put64(bytes + 48, static_cast<uint64_t>(header.BodySize()));
  Put64(bytes + 56, header.bodyChecksum);
  Checksum sum;
  sum.Add(bytes, 64);
  Put64(bytes + 64, sum.Value());
}

void EncodeClosing(const Header& header, uint8_t* bytes) {
  std::memcpy(bytes, kClosingMagic, 8);
  Put64(bytes + 8, static_cast<uint64_t>(kChunk));
  Put64(bytes + 16, static_cast<uint64_t>(header.newSize));
  Put64(bytes + 24, static_cast<uint64_t>(header.length));
  Put64(bytes + 32, static_cast<uint64_t>(header.marker));
  Put64(bytes + 40, static_cast<uint64_t>(header.Chunks()));
  Checksum sum;
  sum.Add(bytes, 48);
  Put64(bytes + 48, sum.Value());
}

// The header's own checksum holds; gives the body's size.
bool DecodeHeader(const uint8_t* bytes, Header& header, int64_t& bodySize) {
  Checksum sum;
  sum.Add(bytes, 64);
  if (Get64(bytes + 64) != sum.Value()) return false;
  const uint64_t kind = Get64(bytes + 8);
  if (kind != static_cast<uint64_t>(Kind::kRegion) &&
      kind != static_cast<uint64_t>(Kind::kWholeFile)) {
    return false;
  }
  header.kind = static_cast<Kind>(kind);
  header.identity = {Get64(bytes + 16), Get64(bytes + 24)};
  header.oldSize = static_cast<int64_t>(Get64(bytes + 32));
  header.offset = static_cast<int64_t>(Get64(bytes + 40));
  bodySize = static_cast<int64_t>(Get64(bytes + 48));
  header.bodyChecksum = Get64(bytes + 56);
  return true;
}

// The closing record of our layout, and numbers that hold together.
bool DecodeClosing(const uint8_t* bytes, int64_t bodySize, Header& header) {
  Checksum sum;
  sum.Add(bytes, 48);
  if (std::memcmp(bytes, kClosingMagic, 8) != 0 || Get64(bytes + 48) != sum.Value() ||
      Get64(bytes + 8) != static_cast<uint64_t>(kChunk)) {
    return false;
  }
  header.newSize = static_cast<int64_t>(Get64(bytes + 16));
  header.length = static_cast<int64_t>(Get64(bytes + 24));
  header.marker = static_cast<int64_t>(Get64(bytes + 32));
  constexpr int64_t kLargest = int64_t{1} << 50;
  if (header.oldSize < 0 || header.newSize < 0 || header.offset < 0 || header.length < 0 ||
      header.oldSize > kLargest || header.newSize > kLargest || header.offset > kLargest ||
      header.length > kLargest || static_cast<int64_t>(Get64(bytes + 40)) != header.Chunks() ||
      header.BodySize() != bodySize) {
    return false;
  }
  if (header.kind == Kind::kRegion) {
    return header.oldSize == header.newSize && header.offset + header.length <= header.oldSize;
  }
  return header.offset == 0 && header.length == header.newSize && header.marker >= 0 &&
         header.marker + 4 <= header.newSize && header.marker + 4 <= header.oldSize;
}

Failure ReasonOfWrite(const FileHandle& handle) {
  const uint32_t error = handle.LastError();
  TagReason reason = ReasonForSystemError(error);
  if (reason != TagReasonNoSpace && reason != TagReasonOutOfMemory && reason != TagReasonReadOnly) {
    reason = TagReasonWriteError;
  }
  return FailureOf(reason, error);
}

// A seek or read on a stream with writes pending flushes them first: a full disk shows there.
Failure ReasonOfRead(const FileHandle& handle) {
  const uint32_t error = handle.LastError();
  const TagReason reason = ReasonForSystemError(error);
  return FailureOf(
      reason == TagReasonOutOfMemory || reason == TagReasonNoSpace ? reason : TagReasonReadError,
      error);
}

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
        if (there[i] == 0) there[i] = kFlacMarker[i];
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
  if (!file.Sync() || !WriteAt(file, header.marker, kFlacMarker, 4) || !file.Sync()) {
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

// Counts and checksums what libFLAC writes, and passes it on to the journal after its header.
// The one seek an in-place write makes, to where the metadata starts, gives the payload's
// offset.
class JournalWriter::PayloadWriter final : public FileHandle {
 public:
  explicit PayloadWriter(FileHandle& journal) : journal_(journal) {}

  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t bytes) override {
    const size_t written = journal_.Write(buffer, bytes);
    if (length_ == 0) chunks_ = ChunkSums(offset_);
    sum_.Add(static_cast<const uint8_t*>(buffer), written);
    chunks_.Add(static_cast<const uint8_t*>(buffer), written);
    length_ += static_cast<int64_t>(written);
    return written;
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

 private:
  FileHandle& journal_;
  Checksum sum_;
  ChunkSums chunks_;
  int64_t offset_ = 0;
  int64_t length_ = 0;
};

Utf16String JournalPathOf(const Utf16String& canonicalPath) {
  return JournalPathFor(canonicalPath, FileNameMeasure());
}

JournalWriter::JournalWriter(FileSystem& files, const Utf16String& journalPath)
    : files_(files), journalPath_(journalPath) {}

std::unique_ptr<JournalWriter> JournalWriter::Start(FileSystem& files,
                                                    const Utf16String& journalPath, Content content,
                                                    Failure& why) {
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
  uint8_t bytes[kHeaderSize] = {};
  std::memcpy(bytes, kMagic, 8);
  if (journal->journal_->Write(bytes, kHeaderSize) != kHeaderSize) {
    why = ReasonOfWrite(*journal->journal_);
    return nullptr;
  }
  journal->payload_ = std::make_unique<PayloadWriter>(*journal->journal_);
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
  return ReasonOfWrite(*journal_);
}

namespace {

void EncodeTable(const std::vector<uint64_t>& old, const std::vector<uint64_t>& fresh,
                 std::vector<uint8_t>& table) {
  table.assign(old.size() * 16, 0);
  for (size_t i = 0; i < old.size(); ++i) {
    Put64(&table[i * 16], old[i]);
    Put64(&table[i * 16 + 8], fresh[i]);
  }
}

}  // namespace

struct JournalWriter::Sealed {
  Header header;
};

bool JournalWriter::Seal(FileHandle& file, int64_t markerOffset, Failure& why) {
  sealed_ = std::make_unique<Sealed>();
  Header& header = sealed_->header;
  header.kind = content_ == Content::kRegion ? Kind::kRegion : Kind::kWholeFile;
  header.oldSize = file.Size();
  if (header.oldSize < 0) return why = ReasonOfRead(file), false;
  header.offset = payload_->Offset();
  header.length = payload_->Length();
  header.newSize = header.kind == Kind::kRegion ? header.oldSize : header.length;
  header.marker = header.kind == Kind::kRegion ? -1 : markerOffset;
  if (!file.Identity(header.identity)) return why = ReasonOfRead(file), false;
  if (header.kind == Kind::kRegion && header.offset + header.length > header.oldSize) {
    return why = FailureOf(TagReasonUnexpected), false;
  }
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
  if (header.kind == Kind::kWholeFile) {
    // The marker the copy clears and puts back must be the one both files have.
    uint8_t was[4], will[4];
    if (!ReadAt(file, header.marker, was, 4)) return why = ReasonOfRead(file), false;
    if (!ReadAt(*journal_, static_cast<int64_t>(kHeaderSize) + header.marker, will, 4)) {
      return why = ReasonOfRead(*journal_), false;
    }
    if (std::memcmp(was, kFlacMarker, 4) != 0 || std::memcmp(will, kFlacMarker, 4) != 0) {
      return why = FailureOf(TagReasonUnexpected), false;
    }
  }
  std::vector<uint8_t> table;
  EncodeTable(oldSums, freshSums, table);
  uint8_t closing[kClosingSize];
  EncodeClosing(header, closing);
  table.insert(table.end(), closing, closing + kClosingSize);
  Checksum body = payload_->Sum();
  body.Add(table.data(), table.size());
  header.bodyChecksum = body.Value();
  uint8_t bytes[kHeaderSize];
  EncodeHeader(header, bytes);
  // The header last: until it is on disk, its checksum does not hold.
  if (!WriteAt(*journal_, static_cast<int64_t>(kHeaderSize) + header.length, table.data(),
               table.size()) ||
      !WriteAt(*journal_, 0, bytes, kHeaderSize) || !journal_->Sync()) {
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

bool JournalWriter::Apply(FileHandle& file, Failure& why) {
  // The buffer before the room: a reservation may extend the file with zeros, which a
  // shortage of memory after it would leave behind.
  PieceBuffer buffer(sealed_->header.length);
  // Room first, while a failure still leaves the file as it was and the journal goes.
  if (sealed_->header.kind == Kind::kWholeFile && !file.Reserve(sealed_->header.newSize)) {
    why = ReasonOfWrite(file);
    Abandon();
    return false;
  }
  // From here on the journal is the only whole copy of the new file: it stays.
  applying_ = true;
  if (!ApplyFrom(*journal_, sealed_->header, file, buffer, why)) return false;
  // The file holds the new bytes on disk: the commit stands even when the journal cannot go;
  // a shortage of memory gets a second try, and what stays the next open sees applied.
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
  return true;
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

// Reads and checks our journal: its mark, its header, its body's checksum, its closing record
// and its table.
Verdict ReadJournal(FileHandle& journal, int64_t size, Header& header, std::vector<uint8_t>& table,
                    Failure& why) {
  uint8_t bytes[kHeaderSize];
  const size_t wanted = static_cast<size_t>(std::min<int64_t>(size, kHeaderSize));
  const size_t got = journal.Read(bytes, wanted);
  if (got != wanted) return why = Unreadable(journal.LastError()), Verdict::kUnreadable;
  if (got < 8) {
    // Cut short before its mark was out: ours only if what is there is the start of it.
    return std::memcmp(bytes, kMagic, got) == 0 ? Verdict::kIncomplete : Verdict::kObstacle;
  }
  if (std::memcmp(bytes, kMagic, 8) != 0) return Verdict::kObstacle;
  int64_t bodySize = 0;
  if (got < kHeaderSize || !DecodeHeader(bytes, header, bodySize) ||
      size != static_cast<int64_t>(kHeaderSize) + bodySize) {
    return Verdict::kIncomplete;
  }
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
  if (bodySize < static_cast<int64_t>(kClosingSize) ||
      !ReadAt(journal, size - static_cast<int64_t>(kClosingSize), closing, kClosingSize)) {
    if (bodySize < static_cast<int64_t>(kClosingSize)) return Verdict::kObstacle;
    return why = Unreadable(journal.LastError()), Verdict::kUnreadable;
  }
  if (!DecodeClosing(closing, bodySize, header)) return Verdict::kObstacle;
  table.resize(static_cast<size_t>(header.TableSize()));
  if (!ReadAt(journal, static_cast<int64_t>(kHeaderSize) + header.length, table.data(),
              table.size())) {
    return why = Unreadable(journal.LastError()), Verdict::kUnreadable;
  }
  return Verdict::kComplete;
}

enum class Match { kStale, kPartly, kApplied, kUnreadable };

// Whether every chunk of the journal's range holds its old or its new bytes in the file.
Match MatchFile(FileHandle& file, const Header& header, const std::vector<uint8_t>& table,
                Failure& why) {
  const int64_t size = file.Size();
  if (size < 0) return why = ReasonOfRead(file), Match::kUnreadable;
  if (header.kind == Kind::kRegion ? size != header.oldSize : size > header.RangeEnd()) {
    return Match::kStale;
  }
  std::vector<uint64_t> sums;
  if (!FileChunkSums(file, header.RangeStart(), header.RangeEnd(), size,
                     header.kind == Kind::kWholeFile ? header.marker : -1, sums) ||
      static_cast<int64_t>(sums.size()) != header.Chunks()) {
    return why = ReasonOfRead(file), Match::kUnreadable;
  }
  bool allNew = true;
  for (size_t i = 0; i < sums.size(); ++i) {
    const uint64_t old = Get64(&table[i * 16]), fresh = Get64(&table[i * 16 + 8]);
    if (sums[i] == fresh) continue;
    if (sums[i] != old) return Match::kStale;
    allNew = false;
  }
  if (allNew && header.kind == Kind::kWholeFile) {
    uint8_t marker[4];
    if (!ReadAt(file, header.marker, marker, 4))
      return why = ReasonOfRead(file), Match::kUnreadable;
    allNew = size == header.newSize && std::memcmp(marker, kFlacMarker, 4) == 0;
  }
  return allNew ? Match::kApplied : Match::kPartly;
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
  Header header;
  std::vector<uint8_t> table;
  switch (ReadJournal(*journal, held.size, header, table, why)) {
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
  switch (MatchFile(file, header, table, why)) {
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
  PieceBuffer buffer(header.length);
  if (!ApplyFrom(*journal, header, file, buffer, applied)) {
    why = Unreadable(applied.systemError);
    return Recovery::kUnreadable;
  }
  RemoveJournal(files, journalPath, journal);
  return Recovery::kApplied;
}
