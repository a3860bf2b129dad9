// Order of a commit: journal written, journal and its folder on disk, file written, file on
// disk, journal removed. A kill before the journal is on disk leaves an incomplete journal and
// the old file; a kill after it leaves a complete journal that the next open finishes.
#include "tagfile/journal.h"

#include <cstdio>
#include <cstring>

namespace {

const Utf16Char kJournalSuffix[] = UTF16_TEXT(".metadata_edit");
const char kMagic[8] = {'T', 'S', 'S', 'R', 'Y', 'J', '0', '1'};

enum class Kind : uint32_t { kRegion = 1, kWholeFile = 2 };

constexpr size_t kHeaderSize = 72;
constexpr size_t kCopyChunk = size_t{1024} * 1024;

// A 64-bit checksum over 8-byte words; it tells a complete journal from a torn one, it is not
// meant to stand against anyone.
class Checksum {
 public:
  void Add(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      word_ |= uint64_t{data[i]} << (8 * filled_);
      if (++filled_ == 8) Mix();
    }
  }
  uint64_t Value() const {
    Checksum copy = *this;
    if (copy.filled_ != 0) copy.Mix();
    return copy.state_ ^ count_;
  }

 private:
  void Mix() {
    state_ = (state_ ^ word_) * 0x100000001B3ull;
    state_ ^= state_ >> 29;
    count_ += filled_;
    word_ = 0;
    filled_ = 0;
  }
  uint64_t state_ = 0xCBF29CE484222325ull;
  uint64_t word_ = 0;
  uint64_t count_ = 0;
  unsigned filled_ = 0;
};

struct Header {
  Kind kind = Kind::kRegion;
  FileIdentity target;
  int64_t targetSize = 0;  // the file's size when the journal was made
  int64_t offset = 0;      // where the payload goes
  int64_t length = 0;      // payload bytes
  uint64_t payloadChecksum = 0;
};

void Put64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Get64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

void Encode(const Header& header, uint8_t* bytes) {
  std::memcpy(bytes, kMagic, 8);
  Put64(bytes + 8, static_cast<uint64_t>(header.kind));
  Put64(bytes + 16, header.target.volume);
  Put64(bytes + 24, header.target.index);
  Put64(bytes + 32, static_cast<uint64_t>(header.targetSize));
  Put64(bytes + 40, static_cast<uint64_t>(header.offset));
  Put64(bytes + 48, static_cast<uint64_t>(header.length));
  Put64(bytes + 56, header.payloadChecksum);
  Checksum sum;
  sum.Add(bytes, 64);
  Put64(bytes + 64, sum.Value());
}

bool Decode(const uint8_t* bytes, Header& header) {
  Checksum sum;
  sum.Add(bytes, 64);
  if (std::memcmp(bytes, kMagic, 8) != 0 || Get64(bytes + 64) != sum.Value()) return false;
  const uint64_t kind = Get64(bytes + 8);
  if (kind != static_cast<uint64_t>(Kind::kRegion) &&
      kind != static_cast<uint64_t>(Kind::kWholeFile)) {
    return false;
  }
  header.kind = static_cast<Kind>(kind);
  header.target = {Get64(bytes + 16), Get64(bytes + 24)};
  header.targetSize = static_cast<int64_t>(Get64(bytes + 32));
  header.offset = static_cast<int64_t>(Get64(bytes + 40));
  header.length = static_cast<int64_t>(Get64(bytes + 48));
  header.payloadChecksum = Get64(bytes + 56);
  return header.targetSize >= 0 && header.offset >= 0 && header.length >= 0;
}

bool WriteHeader(FileHandle& journal, const Header& header) {
  uint8_t bytes[kHeaderSize];
  Encode(header, bytes);
  return journal.Seek(0, SEEK_SET) && journal.Write(bytes, kHeaderSize) == kHeaderSize;
}

// Puts the journal on disk, closes it, and puts its name on disk.
bool Seal(FileSystem& files, const Utf16String& path, std::unique_ptr<FileHandle> journal) {
  const bool synced = journal->Sync();
  return journal->Close() && synced && files.SyncFolderOf(path);
}

// A fresh journal: whatever stood at the name (a stale or foreign file, a planted link) goes
// first, and the exclusive create then refuses anything put back in between.
std::unique_ptr<FileHandle> CreateJournal(FileSystem& files, const Utf16String& journalPath) {
  files.Remove(journalPath);
  return files.Open(journalPath, OpenMode::kCreateNew);
}

bool TargetOf(FileHandle& target, Header& header) {
  header.targetSize = target.Size();
  return header.targetSize >= 0 && target.Identity(header.target);
}

// Checks a journal's header and its length; leaves `journal` just after the header.
bool ReadHeader(FileHandle& journal, Header& header) {
  uint8_t bytes[kHeaderSize];
  if (journal.Read(bytes, kHeaderSize) != kHeaderSize || !Decode(bytes, header)) return false;
  return journal.Size() == static_cast<int64_t>(kHeaderSize) + header.length;
}

// Checks a journal's header and payload; leaves `journal` just after the header.
bool ReadComplete(FileHandle& journal, Header& header) {
  if (!ReadHeader(journal, header)) return false;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kCopyChunk]);
  Checksum sum;
  for (int64_t left = header.length; left > 0;) {
    const size_t want =
        left < static_cast<int64_t>(kCopyChunk) ? static_cast<size_t>(left) : kCopyChunk;
    if (journal.Read(chunk.get(), want) != want) return false;
    sum.Add(chunk.get(), want);
    left -= static_cast<int64_t>(want);
  }
  return sum.Value() == header.payloadChecksum && journal.Seek(kHeaderSize, SEEK_SET);
}

// Whether the journal was made for this very file: the same file on its volume and, for an
// in-place write, which never changes a file's size, the same size.
bool Belongs(FileHandle& target, const Header& header) {
  FileIdentity identity;
  if (!target.Identity(identity) || !(identity == header.target)) return false;
  return header.kind == Kind::kWholeFile || target.Size() == header.targetSize;
}

bool CopyPayload(FileHandle& journal, FileHandle& target, const Header& header) {
  if (!target.Seek(header.offset, SEEK_SET)) return false;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kCopyChunk]);
  for (int64_t left = header.length; left > 0;) {
    const size_t want =
        left < static_cast<int64_t>(kCopyChunk) ? static_cast<size_t>(left) : kCopyChunk;
    if (journal.Read(chunk.get(), want) != want || target.Write(chunk.get(), want) != want) {
      return false;
    }
    left -= static_cast<int64_t>(want);
  }
  if (header.kind == Kind::kWholeFile && !target.Truncate(header.offset + header.length)) {
    return false;
  }
  return target.Sync();
}

// The removal is not flushed: a journal that a power cut brings back was applied already, and
// applying it again writes the same bytes; the next commit's flush of the folder makes the
// removal last in any case.
bool RemoveJournal(FileSystem& files, const Utf16String& path) {
  return files.Remove(JournalPath(path));
}

}  // namespace

// Counts and checksums what libFLAC writes, and passes it on to the journal. The one seek an
// in-place write makes, to where the metadata starts, gives the payload's offset.
class JournalWriter::PayloadWriter final : public FileHandle {
 public:
  explicit PayloadWriter(FileHandle& journal) : journal_(journal) {}

  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t bytes) override {
    const size_t written = journal_.Write(buffer, bytes);
    sum_.Add(static_cast<const uint8_t*>(buffer), written);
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
  LockResult Lock(bool) override { return LockResult::kFailed; }
  bool Close() override { return false; }

  int64_t Offset() const { return offset_; }
  int64_t Length() const { return length_; }
  uint64_t Value() const { return sum_.Value(); }

 private:
  FileHandle& journal_;
  Checksum sum_;
  int64_t offset_ = 0;
  int64_t length_ = 0;
};

Utf16String JournalPath(const Utf16String& path) {
  return path + kJournalSuffix;
}

JournalWriter::JournalWriter(FileSystem& files, const Utf16String& path)
    : files_(files), path_(path), journalPath_(JournalPath(path)) {}

std::unique_ptr<JournalWriter> JournalWriter::Start(FileSystem& files, const Utf16String& path,
                                                    FileHandle& target, Content content) {
  std::unique_ptr<JournalWriter> journal(new JournalWriter(files, path));
  journal->content_ = content;
  Header header;
  if (!TargetOf(target, header)) return nullptr;
  journal->identity_ = header.target;
  journal->targetSize_ = header.targetSize;
  journal->journal_ = CreateJournal(files, journal->journalPath_);
  if (!journal->journal_) return nullptr;
  // The header is written last; until then its place holds zeros, which no check accepts.
  const uint8_t zeros[kHeaderSize] = {};
  if (journal->journal_->Write(zeros, kHeaderSize) != kHeaderSize) return nullptr;
  journal->payload_ = std::make_unique<PayloadWriter>(*journal->journal_);
  return journal;
}

JournalWriter::~JournalWriter() {
  if (finished_) return;
  journal_.reset();
  files_.Remove(journalPath_);
}

FileHandle& JournalWriter::Payload() {
  return *payload_;
}

bool JournalWriter::Finish() {
  Header header;
  header.kind = content_ == Content::kRegion ? Kind::kRegion : Kind::kWholeFile;
  header.target = identity_;
  header.targetSize = targetSize_;
  header.offset = payload_->Offset();
  header.length = payload_->Length();
  header.payloadChecksum = payload_->Value();
  if (!WriteHeader(*journal_, header) || !Seal(files_, path_, std::move(journal_))) return false;
  finished_ = true;
  return true;
}

bool ApplyJournal(FileSystem& files, const Utf16String& path, FileHandle& target,
                  JournalCheck check) {
  std::unique_ptr<FileHandle> journal = files.Open(JournalPath(path), OpenMode::kRead);
  Header header;
  if (!journal) return false;
  const bool read = check == JournalCheck::kPayload ? ReadComplete(*journal, header)
                                                    : ReadHeader(*journal, header);
  if (!read || !Belongs(target, header) || !CopyPayload(*journal, target, header)) return false;
  journal.reset();
  return RemoveJournal(files, path);
}

Recovery RecoverJournal(FileSystem& files, const Utf16String& path) {
  const Utf16String journalPath = JournalPath(path);
  if (!files.Exists(journalPath)) return Recovery::kNone;
  Header header;
  bool complete = false;
  {
    std::unique_ptr<FileHandle> journal = files.Open(journalPath, OpenMode::kRead);
    complete = journal && ReadComplete(*journal, header);
  }
  std::unique_ptr<FileHandle> target;
  if (complete) {
    target = files.Open(path, OpenMode::kUpdate);
    // A file that cannot be opened for writing may still be this journal's: it stays.
    if (!target && files.Exists(path)) return Recovery::kFailed;
  }
  if (!complete || !target || !Belongs(*target, header)) {
    return RemoveJournal(files, path) ? Recovery::kRemoved : Recovery::kFailed;
  }
  // Its payload was checked above.
  const bool applied = ApplyJournal(files, path, *target, JournalCheck::kHeader);
  const bool closed = target->Close();
  return applied && closed ? Recovery::kApplied : Recovery::kFailed;
}
