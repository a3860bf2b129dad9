/*
 * Walks a FLAC file's metadata from the marker through the chain of block headers and returns a
 * verdict with what it saw. Inspection does the walk over a ByteSource: Block checks one header,
 * moves the offset to the next and hands the body to a check for its type. Reads made by the walk
 * go through one method that also feeds a running hash, so the result can later be compared with
 * another check of the file. Failures are stored in the verdict where they are found, and the
 * callers only pass false upwards. The file functions at the end supply the stream, the errno and
 * the modification time.
 */
#include "host/flac_check.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/unicode.h"
#include "platform/files.h"

namespace {

constexpr char kFlacMarker[] = "fLaC";
constexpr size_t kMarkerSize = 4;
constexpr size_t kId3HeaderSize = 10;
constexpr size_t kBlockHeaderSize = 4;
constexpr uint32_t kStreamInfoLength = 34;
constexpr uint32_t kSeekPointLength = 18;
constexpr uint8_t kReservedBlockType = 127;
constexpr uint32_t kFrontCoverType = 3;
// The standard 64-bit FNV-1a start value and prime; changing either makes new hashes differ from
// any computed before.
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// The values are the type numbers in the block headers and also index the table in BlockName, so
// the two must stay in step.
enum BlockType : uint8_t {
  kStreamInfo = 0,
  kPadding = 1,
  kApplication = 2,
  kSeekTable = 3,
  kVorbisComment = 4,
  kCueSheet = 5,
  kPicture = 6,
};

std::string BlockName(uint8_t type) {
  static const char* const names[] = {"STREAMINFO",     "PADDING",  "APPLICATION", "SEEKTABLE",
                                      "VORBIS_COMMENT", "CUESHEET", "PICTURE"};
  return type <= kPicture ? names[type] : "type " + std::to_string(type);
}

// `count` may be at most 4, or the high bytes are shifted out. The caller makes sure that the
// bytes are there. The bytes 00 00 22 give 34.
uint32_t BigEndian(const std::string& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

uint32_t LittleEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i > 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i - 1]);
  return value;
}

// The length of the ID3v2 tag that opens `head`, header included; 0 when it does not open
// with one. Its size is four 7-bit bytes, most significant first. A footer is not counted,
// because libFLAC, which the plug-in reads with, does not count it either.
uint32_t Id3v2Length(const std::string& head) {
  // A file shorter than the header cannot open with a tag, and the marker is then looked for at
  // byte 0.
  if (head.size() < kId3HeaderSize || head.compare(0, 3, "ID3") != 0) return 0;
  uint32_t size = 0;
  for (size_t i = 6; i < kId3HeaderSize; ++i) {
    // A size byte with its top bit set is no valid 7-bit byte, so this is not taken for a tag.
    if (static_cast<uint8_t>(head[i]) & 0x80) return 0;
    // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the marker is expected at byte 267. Four
    // 7-bit bytes make 28 bits at most, which leaves room for adding the header.
    size = (size << 7) | static_cast<uint8_t>(head[i]);
  }
  return static_cast<uint32_t>(kId3HeaderSize) + size;
}

// Walks a block's fields of 32-bit lengths, each followed by that many bytes.
class FieldWalk {
 public:
  // Only a reference to the body is kept, so the string must outlive the walk.
  FieldWalk(const std::string& body, bool littleEndian) : body_(body), little_(littleEndian) {}
  bool Skip(size_t count) {
    // at_ never exceeds the body's size, so the subtraction cannot wrap. Comparing with what
    // remains, rather than adding to at_, keeps a huge length from overflowing.
    if (count > body_.size() - at_) return false;
    at_ += count;
    return true;
  }
  bool Length(uint32_t& length) {
    if (body_.size() - at_ < 4) return false;
    length = little_ ? LittleEndian32(body_, at_) : BigEndian(body_, at_, 4);
    at_ += 4;
    return true;
  }
  bool Counted() {
    uint32_t length = 0;
    return Length(length) && Skip(length);
  }
  // A field of a 32-bit length and that many bytes, into `field`.
  bool Counted(std::string& field) {
    uint32_t length = 0;
    // The length must be checked before the copy, because assign would silently cut a field that
    // runs past the end.
    if (!Length(length) || length > body_.size() - at_) return false;
    field.assign(body_, at_, length);
    at_ += length;
    return true;
  }
  bool AtEnd() const { return at_ == body_.size(); }

 private:
  const std::string& body_;
  bool little_;
  size_t at_ = 0;
};

// Vendor string, entry count and entries, little-endian as Vorbis has them; the entries that
// have a name go into `comments` when it is given.
bool CommentsFill(const std::string& body, std::vector<FlacComment>* comments) {
  FieldWalk walk(body, true);
  uint32_t count = 0;
  if (!walk.Counted() || !walk.Length(count)) return false;
  std::string entry;
  // The count comes from the file, so nothing is allocated from it; a count that is too large ends
  // at the first entry that does not fit.
  for (uint32_t i = 0; i < count; ++i) {
    if (!walk.Counted(entry)) return false;
    const size_t equals = entry.find('=');
    if (comments && equals != std::string::npos) {
      // The split is at the first '=', so "TITLE=a=b" has the name "TITLE" and the value "a=b".
      comments->push_back({entry.substr(0, equals), entry.substr(equals + 1)});
    }
  }
  // Bytes left over after the last entry fail the check too, not only entries that are cut short.
  return walk.AtEnd();
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    // Folding by hand keeps the result independent of the locale, and bytes outside a to z,
    // including those of UTF-8 sequences, must match exactly.
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    if (upper(x) != upper(y)) return false;
  }
  return true;
}

class Inspection {
 public:
  // The source is held by reference and must outlive the inspection. The hash has to start from
  // the FNV offset before the first read.
  Inspection(ByteSource& source, FlacCheckDepth depth) : source_(source), depth_(depth) {
    verdict_.metadata.fileSize = source.Size();
    verdict_.metadata.seenHash = kFnvOffset;
  }

  FlacVerdict Run() {
    std::string head;
    if (!Read(0, kId3HeaderSize, head)) return verdict_;
    const uint64_t markerAt = Id3v2Length(head);
    std::string marker;
    if (!Read(markerAt, kMarkerSize, marker)) return verdict_;
    // A file that ends before four bytes are read gives a shorter string, which differs from the
    // marker as well.
    if (marker != kFlacMarker) return Verdict(FlacCheck::kNotFlac, std::string());
    uint64_t at = markerAt + kMarkerSize;
    for (size_t index = 0;; ++index) {
      bool last = false;
      if (!Block(index, at, last)) return verdict_;
      if (last) break;
    }
    // `at` now stands just after the last block, where audio would begin. A sample count of 0 asks
    // for no audio, so such a stream may end here.
    if (depth_ == FlacCheckDepth::kContents && totalSamples_ > 0 && at >= source_.Size()) {
      return Verdict(FlacCheck::kDamaged, "no audio frames follow the metadata");
    }
    // Set only after the whole chain has passed, so comments gathered before a failure are not
    // marked as seen.
    verdict_.metadata.commentsSeen = depth_ == FlacCheckDepth::kContents;
    return verdict_;
  }

 private:
  // Records kUnreadable itself, so a caller need only return false. A read that comes back short
  // is still a success, and callers that need a full count check the size.
  bool Read(uint64_t offset, size_t count, std::string& bytes) {
    if (!source_.Read(offset, count, bytes)) {
      Verdict(FlacCheck::kUnreadable, std::string());
      return false;
    }
    uint64_t& hash = verdict_.metadata.seenHash;
    // Each byte is mixed in the order it is read, so changing which reads are made, or their
    // order, changes the hash. For the same reason hashes compare only between checks of the same
    // depth: kStructure does not read comment bodies.
    for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * kFnvPrime;
    return true;
  }

  FlacVerdict Verdict(FlacCheck check, const std::string& detail) {
    verdict_.check = check;
    verdict_.detail = detail;
    return verdict_;
  }

  // Returns false so that a check can be written as `condition || Damaged(...)`, which records the
  // problem only when the condition fails.
  bool Damaged(const std::string& detail) {
    Verdict(FlacCheck::kDamaged, detail);
    return false;
  }

  // The block whose header is at `at`; moves `at` past it.
  bool Block(size_t index, uint64_t& at, bool& last) {
    std::string header;
    if (!Read(at, kBlockHeaderSize, header)) return false;
    if (header.size() < kBlockHeaderSize) return Damaged("the file ends inside the metadata");
    // The top bit marks the last block, the other seven give the type, and three bytes give the
    // length: 84 00 00 28 is a last VORBIS_COMMENT block of 40 bytes.
    last = (static_cast<uint8_t>(header[0]) & 0x80) != 0;
    const uint8_t type = static_cast<uint8_t>(header[0]) & 0x7F;
    const uint32_t length = BigEndian(header, 1, 3);
    // Built before `at` moves on, so that messages name the offset of this block's header.
    const std::string where = "the " + BlockName(type) + " block at byte " + std::to_string(at);
    if (type == kReservedBlockType) return Damaged(where + " has the reserved type 127");
    if (index == 0 && type != kStreamInfo) return Damaged("the first block is not STREAMINFO");
    if (type == kStreamInfo && length != kStreamInfoLength) {
      return Damaged(where + " is " + std::to_string(length) + " bytes long, not 34");
    }
    const uint64_t bodyAt = at + kBlockHeaderSize;
    // The sum is in 64 bits and the length has only 24, so it does not wrap. This comes before any
    // body is read.
    if (bodyAt + length > source_.Size()) return Damaged(where + " runs past the end of the file");
    at = bodyAt + length;
    // Types without a case of their own, known or not, are passed over by their length.
    switch (type) {
      case kStreamInfo:
        return ReadStreamInfo(bodyAt);
      case kApplication:
        return length >= 4 || Damaged(where + " is too short for its identifier");
      case kSeekTable:
        return length % kSeekPointLength == 0 ||
               Damaged(where + " does not hold a whole number of seek points");
      case kVorbisComment:
        return depth_ == FlacCheckDepth::kStructure ||
               CheckComments(bodyAt, length, where + ": its entries do not fill it");
      case kPicture:
        return CheckPicture(bodyAt, length, where + ": its fields do not match its length");
      default:
        return true;
    }
  }

  // Keeps the number of samples, which says whether audio must follow.
  bool ReadStreamInfo(uint64_t bodyAt) {
    // The bytes F0 00 0A C4 40 from byte 13 on give 705600 samples: the high half of the first
    // byte belongs to another field and is masked off.
    std::string body;
    if (!Read(bodyAt, kStreamInfoLength, body)) return false;
    // 36 bits at byte 13: the low 4 bits of that byte, then four whole bytes.
    totalSamples_ = (static_cast<uint64_t>(static_cast<uint8_t>(body[13]) & 0x0F) << 32) |
                    BigEndian(body, 14, 4);
    return true;
  }

  // kPicture type, MIME type, description, four numbers, then the data: only the lengths
  // are read, so that a large picture is not read for them. Its contents must fill the
  // block exactly when it is to be written back.
  bool CheckPicture(uint64_t bodyAt, uint32_t length, const std::string& problem) {
    // The picture type and the MIME type's length in one read.
    std::string bytes;
    if (length < 8) return Damaged(problem);
    if (!Read(bodyAt, 8, bytes)) return false;
    if (bytes.size() < 8) return Damaged(problem);
    // Taken now because `bytes` is overwritten by the reads below. Later front covers are still
    // checked but do not replace the first.
    const bool firstFrontCover =
        BigEndian(bytes, 0, 4) == kFrontCoverType && !verdict_.metadata.frontCover;
    // Offsets are relative to the body and 64 bits wide, so a length near 4 GiB cannot wrap past
    // the checks. With a 9-byte MIME type, no description and 100 bytes of data, `at` goes from 17
    // to 37 in the first pass and to 141 in the second.
    uint64_t at = 8 + static_cast<uint64_t>(BigEndian(bytes, 4, 4));
    uint32_t dataSize = 0;
    for (int field = 1; field < 3; ++field) {
      if (at + 4 > length) return Damaged(problem);
      if (!Read(bodyAt + at, 4, bytes)) return false;
      if (bytes.size() < 4) return Damaged(problem);
      dataSize = BigEndian(bytes, 0, 4);
      at += 4 + static_cast<uint64_t>(dataSize);
      if (field == 1) at += 16;  // width, height, depth and colours before the data
    }
    // The data must lie within the block before their place is recorded below.
    if (at > length) return Damaged(problem);
    if (firstFrontCover) {
      FlacMetadata& metadata = verdict_.metadata;
      metadata.frontCover = true;
      // `at` is past the data here, so going back by their size finds the start: 141 - 100 = 41
      // bytes into the body in the example above.
      metadata.frontCoverAt = bodyAt + at - dataSize;
      metadata.frontCoverSize = dataSize;
    }
    // Bytes left after the data are accepted for a read, but not at the depth a write needs.
    return depth_ == FlacCheckDepth::kStructure || at == length || Damaged(problem);
  }

  // Comment blocks are read whole to be checked; a block holds at most 16 MiB. The plug-in
  // works on the first one, so its entries are kept.
  bool CheckComments(uint64_t bodyAt, uint32_t length, const std::string& problem) {
    std::string body;
    if (!Read(bodyAt, length, body)) return false;
    // Later comment blocks get a null pointer: their layout is checked all the same, but their
    // entries are not kept.
    std::vector<FlacComment>* kept = commentBlocks_++ == 0 ? &verdict_.metadata.comments : nullptr;
    return CommentsFill(body, kept) || Damaged(problem);
  }

  ByteSource& source_;
  FlacCheckDepth depth_;
  // Starts as kFlac, so a walk that records no failure returns a good verdict without setting one.
  FlacVerdict verdict_;
  uint64_t totalSamples_ = 0;
  size_t commentBlocks_ = 0;
};

// Takes over the stream it is given and closes it when destroyed, so callers must not close it
// themselves.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(FILE* stream) : stream_(stream), size_(StreamSize(stream)) {}
  bool Read(uint64_t offset, size_t count, std::string& bytes) override {
    bytes.assign(count, '\0');
    errno = 0;
    // Each read seeks first, so reads may come in any order and do not depend on where the last
    // one ended.
    if (SeekStream(stream_.get(), static_cast<int64_t>(offset), SEEK_SET) != 0) return Failed();
    const size_t got = count == 0 ? 0 : std::fread(&bytes[0], 1, count, stream_.get());
    // Cut to what was read: reaching the end of the file gives fewer bytes and still succeeds, and
    // only a stream error fails.
    bytes.resize(got);
    return std::ferror(stream_.get()) == 0 || Failed();
  }
  uint64_t Size() const override { return size_ < 0 ? 0 : static_cast<uint64_t>(size_); }
  int error = 0;

 private:
  bool Failed() {
    // Saved at once, before another call can change errno; InspectFlacFile copies it into the
    // verdict.
    error = errno;
    return false;
  }
  FileStream stream_;
  int64_t size_;
};

int64_t ModificationTime(const std::string& path) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(std::filesystem::u8path(path), error);
  // The count is in the file clock's own ticks and epoch, so it serves for comparing two readings,
  // not as a date.
  return error ? 0 : static_cast<int64_t>(modified.time_since_epoch().count());
}

}  // namespace

size_t FlacMetadata::Count(const std::string& name, const std::string** first) const {
  size_t count = 0;
  for (const FlacComment& comment : comments) {
    if (!SameNameIgnoringCase(comment.name, name)) continue;
    // `*first` is left untouched when no entry matches. Otherwise it points into `comments` and
    // holds only as long as that vector is unchanged.
    if (count++ == 0 && first) *first = &comment.value;
  }
  return count;
}

FlacVerdict InspectFlac(ByteSource& source, FlacCheckDepth depth) {
  return Inspection(source, depth).Run();
}

FlacVerdict InspectFlacFile(const std::string& path, FlacCheckDepth depth) {
  errno = 0;
  FILE* stream = OpenFileStream(PathToUtf16(path).c_str(), "rb");
  if (!stream) {
    FlacVerdict verdict;
    verdict.check = FlacCheck::kUnreadable;
    // No source exists yet to hold the error, so errno is taken straight from the failed open.
    verdict.error = errno;
    return verdict;
  }
  FileSource source(stream);
  FlacVerdict verdict = InspectFlac(source, depth);
  if (verdict.check == FlacCheck::kUnreadable) verdict.error = source.error;
  // InspectFlac knows only bytes, so the time is added here, for StillAsSeen and the comparison
  // operators.
  verdict.metadata.modified = ModificationTime(path);
  return verdict;
}

bool ReadFrontCover(const std::string& path, const FlacMetadata& metadata, std::string& bytes) {
  bytes.clear();
  if (!metadata.frontCover) return false;
  FILE* stream = OpenFileStream(PathToUtf16(path).c_str(), "rb");
  if (!stream) return false;
  FileSource source(stream);
  // The offset and size come from an earlier check of the file. A file that has since become too
  // short gives fewer bytes, which the size comparison turns into false.
  return source.Read(metadata.frontCoverAt, metadata.frontCoverSize, bytes) &&
         bytes.size() == metadata.frontCoverSize;
}

bool StillAsSeen(const std::string& path, const FlacMetadata& seen) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(path), error);
  // The error is tested first, because the size means nothing when the query failed. The contents
  // are not read, so this costs far less than a new inspection.
  return !error && size == seen.fileSize && ModificationTime(path) == seen.modified;
}
