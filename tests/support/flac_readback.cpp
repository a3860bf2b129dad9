// The chain is walked from the raw bytes, independently of libFLAC's metadata code, so that it
// can judge what that code wrote. Decoding uses libFLAC's stream decoder, which is a
// separate path from the metadata interfaces TagFile goes through.
#include "support/flac_readback.h"

#include <FLAC/stream_decoder.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <utility>

#include "core/unicode.h"
#include "platform/files.h"
#include "support/byte_order.h"

namespace {

constexpr uint8_t kStreamInfoType = 0;
constexpr uint8_t kVorbisCommentType = 4;
constexpr uint8_t kPictureType = 6;
constexpr uint32_t kFrontCoverPictureType = 3;
constexpr size_t kId3HeaderSize = 10;
constexpr size_t kBlockHeaderSize = 4;
constexpr uint8_t kLastBlockFlag = 0x80;

// Reads `size` bytes at an offset of the file being walked; false when they are not there.
using ReadBytesAt = std::function<bool(uint64_t at, uint8_t* out, size_t size)>;

// Offset of "fLaC" after any ID3v2 tags, or `size` when the marker is not there.
uint64_t StreamMarkerOffset(uint64_t size, const ReadBytesAt& read) {
  uint64_t pos = 0;
  uint8_t head[kId3HeaderSize] = {};
  // Several tags in a row are skipped one after another. Testing pos <= size first keeps the
  // subtraction from wrapping when a tag claims more bytes than the file has.
  while (pos <= size && size - pos >= kId3HeaderSize && read(pos, head, kId3HeaderSize) &&
         std::memcmp(head, "ID3", 3) == 0) {
    uint64_t body = 0;
    // Seven bits count in each size byte: 0, 0, 1, 72 gives 200, so the search goes on 210 bytes
    // further, header included.
    for (size_t i = 6; i < kId3HeaderSize; ++i) body = (body << 7) | (head[i] & 0x7F);
    pos += kId3HeaderSize + body;
  }
  if (pos > size || size - pos < 4 || !read(pos, head, 4) || std::memcmp(head, "fLaC", 4) != 0) {
    return size;
  }
  return pos;
}

// The one walk over the block headers, for bytes in memory and files alike.
FlacChain WalkChain(uint64_t size, const ReadBytesAt& read, bool withBodies) {
  FlacChain chain;
  const uint64_t marker = StreamMarkerOffset(size, read);
  // `size` can stand for "not found" because a real marker needs four bytes and so lies at size -
  // 4 or before.
  if (marker == size) return chain;
  chain.prefixSize = marker;
  uint64_t pos = marker + 4;
  for (bool last = false; !last;) {
    uint8_t header[kBlockHeaderSize] = {};
    // An early return leaves `complete` unset but keeps the blocks read so far, so callers can
    // still see how far the chain held.
    if (size - pos < kBlockHeaderSize || !read(pos, header, kBlockHeaderSize)) return chain;
    FlacBlock block;
    block.type = header[0] & static_cast<uint8_t>(~kLastBlockFlag);
    block.last = (header[0] & kLastBlockFlag) != 0;
    block.length = static_cast<uint32_t>(BigEndianAt(header + 1, 3));
    // The offset is that of the block's header, not of its body.
    block.offset = pos;
    pos += kBlockHeaderSize;
    // A block that claims more than is left is not recorded. The check also keeps `pos` within
    // `size`, on which the subtractions in the next round rely.
    if (size - pos < block.length) return chain;
    // Without bodies only `length` tells a block's size; `body` stays empty.
    if (withBodies && block.length > 0) {
      block.body.resize(block.length);
      if (!read(pos, block.body.data(), block.length)) return chain;
    }
    pos += block.length;
    last = block.last;
    chain.blocks.push_back(std::move(block));
  }
  chain.metadataEnd = pos;
  chain.complete = true;
  return chain;
}

// The first block that `wanted` accepts, or null.
template <typename Wanted>
const FlacBlock* FirstBlock(const FlacChain& chain, Wanted wanted) {
  for (const FlacBlock& block : chain.blocks) {
    if (wanted(block)) return &block;
  }
  return nullptr;
}

// A chain libFLAC reads as a FLAC stream: complete, and STREAMINFO first.
bool IsStream(const FlacChain& chain) {
  return chain.complete && !chain.blocks.empty() && chain.blocks.front().type == kStreamInfoType;
}

// Gives 0 for other blocks and for a picture too short to hold a type, which looks the same as a
// stored picture type of 0. The body must have been read.
uint32_t PictureTypeOf(const FlacBlock& block) {
  return block.type == kPictureType && block.body.size() >= 4
             ? static_cast<uint32_t>(BigEndianAt(block.body.data(), 4))
             : 0;
}

// Reads the fields of one block body in order, refusing any that would run past its end.
class BodyReader {
 public:
  // Keeps a reference to the body, not a copy, so the block has to outlive the reader.
  BodyReader(const Bytes& body, bool littleEndian) : body_(body), littleEndian_(littleEndian) {}
  bool Number(uint32_t& out) {
    // `at_` never passes the size, so the difference is the number of bytes left and cannot wrap.
    if (body_.size() - at_ < 4) return false;
    const uint8_t* field = body_.data() + at_;
    out = static_cast<uint32_t>(littleEndian_ ? LittleEndianAt(field, 4) : BigEndianAt(field, 4));
    at_ += 4;
    return true;
  }
  template <typename Out>
  bool Sized(Out& out) {
    uint32_t size = 0;
    // Comparing the stored length with what is left, instead of adding it to `at_`, avoids
    // overflow with huge lengths. A failed call may already have consumed the length, so callers
    // stop at the first failure.
    if (!Number(size) || body_.size() - at_ < size) return false;
    out.assign(body_.begin() + at_, body_.begin() + at_ + size);
    at_ += size;
    return true;
  }

 private:
  const Bytes& body_;
  bool littleEndian_;
  size_t at_ = 0;
};

// What the decoder's callbacks report, shared with DecodesWithMatchingMd5 through the client
// pointer.
struct DecodeState {
  bool failed = false;
  uint64_t expectedSamples = 0;
  uint64_t decodedSamples = 0;
};

FLAC__StreamDecoderWriteStatus CountFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const[], void* client) {
  // The block size counts samples per channel, the same unit as STREAMINFO's total.
  static_cast<DecodeState*>(client)->decodedSamples += frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void NoteStreamInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                    void* client) {
  if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
    static_cast<DecodeState*>(client)->expectedSamples = metadata->data.stream_info.total_samples;
  }
}

void NoteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
  // The decoder may find the next frame and carry on after an error, so the flag is never cleared.
  static_cast<DecodeState*>(client)->failed = true;
}

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

}  // namespace

FlacChain ReadBlockChain(const Bytes& file) {
  return WalkChain(
      file.size(),
      [&file](uint64_t at, uint8_t* out, size_t size) {
        // Needs no check of its own, because the walk compares each range with the size before it
        // reads.
        std::memcpy(out, file.data() + at, size);
        return true;
      },
      true);
}

FlacChain ReadBlockChainOfFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(std::filesystem::u8path(path), error);
  if (!in || error) return {};
  // Bodies are left out, so even a large file costs only a few small reads.
  return WalkChain(
      size,
      [&in](uint64_t at, uint8_t* out, size_t count) {
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        // A failed read leaves the stream in its error state, so later reads fail as well and the
        // walk ends.
        return static_cast<bool>(in);
      },
      false);
}

// Rebuilds the block as it stood in the file, header and body. The block must come from
// ReadBlockChain; one from ReadBlockChainOfFile has no body and would give the header alone.
Bytes StoredBlock(const FlacBlock& block) {
  Bytes stored = {static_cast<uint8_t>(block.type | (block.last ? kLastBlockFlag : 0))};
  PutBigEndian(stored, block.length, 3);
  stored.insert(stored.end(), block.body.begin(), block.body.end());
  return stored;
}

// Blocks found before a break in the chain are still listed, so a damaged file gives a partial
// layout with `valid` false.
FlacLayout ParseLayout(const Bytes& file) {
  const FlacChain chain = ReadBlockChain(file);
  FlacLayout layout;
  layout.prefixSize = static_cast<size_t>(chain.prefixSize);
  for (const FlacBlock& block : chain.blocks) {
    layout.blocks.push_back({block.type, block.length, PictureTypeOf(block)});
  }
  if (chain.complete) layout.metadataEnd = static_cast<size_t>(chain.metadataEnd);
  layout.valid = IsStream(chain);
  return layout;
}

// Empty for a broken stream and also for a sound one without frames.
Bytes AudioRegion(const Bytes& file) {
  const FlacChain chain = ReadBlockChain(file);
  if (!IsStream(chain)) return {};
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(chain.metadataEnd), file.end());
}

bool DecodesWithMatchingMd5(const std::string& path) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) return false;
  // Has to be set before the decoder is initialised, or libFLAC refuses it.
  FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
  FILE* stream = OpenFileStream(Utf16FromUtf8(path).c_str(), "rb");
  if (!stream) return false;
  DecodeState state;
  // The decoder owns the stream from here on and closes it in finish or delete.
  if (FLAC__stream_decoder_init_FILE(decoder.get(), stream, CountFrame, NoteStreamInfo, NoteError,
                                     &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return false;
  }
  const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  // Taken before finish, which resets the decoder and its state.
  const FLAC__StreamDecoderState end = FLAC__stream_decoder_get_state(decoder.get());
  // finish() is where the MD5 of the decoded samples is compared with STREAMINFO's.
  const bool md5Matches = FLAC__stream_decoder_finish(decoder.get());
  // A total of 0 means that the length is unknown, so there is nothing to compare.
  const bool lengthMatches =
      state.expectedSamples == 0 || state.expectedSamples == state.decodedSamples;
  // Processing can return true although errors went to the callback, so the flag and the end state
  // are checked too.
  return processed && md5Matches && !state.failed && lengthMatches &&
         end == FLAC__STREAM_DECODER_END_OF_STREAM;
}

StoredComments FirstComments(const Bytes& file) {
  const FlacChain chain = ReadBlockChain(file);
  const FlacBlock* block = FirstBlock(
      chain, [](const FlacBlock& candidate) { return candidate.type == kVorbisCommentType; });
  StoredComments comments;
  comments.found = block != nullptr;
  if (!comments.found) return comments;
  BodyReader body(block->body, true);
  uint32_t count = 0;
  if (!body.Sized(comments.vendor) || !body.Number(count)) return comments;
  // Nothing is reserved for `count`, which comes from the file: a false huge count merely ends at
  // the first entry that does not fit. Entries read until then are kept, with `intact` false.
  for (uint32_t i = 0; i < count; ++i) {
    std::string entry;
    if (!body.Sized(entry)) return comments;
    comments.entries.push_back(entry);
  }
  comments.intact = true;
  return comments;
}

std::vector<std::string> CommentEntries(const Bytes& file) {
  return FirstComments(file).entries;
}

std::string FirstValueOf(const Bytes& file, const std::string& name) {
  // With the "=" included, looking for "ART" does not match "ARTIST=A". The comparison is
  // case-sensitive, and a missing name gives the same empty text as an empty value.
  const std::string prefix = name + "=";
  for (const std::string& entry : CommentEntries(file)) {
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  }
  return "";
}

StoredPicture PictureIn(const FlacBlock& block) {
  StoredPicture picture;
  picture.found = block.type == kPictureType;
  if (!picture.found) return picture;
  BodyReader body(block.body, false);
  // The calls follow the stored order of the fields and stop at the first that does not fit; the
  // fields after it keep their initial values.
  picture.intact = body.Number(picture.type) && body.Sized(picture.mime) &&
                   body.Sized(picture.description) && body.Number(picture.width) &&
                   body.Number(picture.height) && body.Number(picture.depth) &&
                   body.Number(picture.colors) && body.Sized(picture.data);
  return picture;
}

StoredPicture FrontCover(const Bytes& file) {
  const FlacChain chain = ReadBlockChain(file);
  // Takes the first block of that type even when its other fields are damaged; `intact` then
  // tells.
  const FlacBlock* block = FirstBlock(chain, [](const FlacBlock& candidate) {
    return PictureTypeOf(candidate) == kFrontCoverPictureType;
  });
  return block ? PictureIn(*block) : StoredPicture();
}

std::string JournalName(const std::string& path) {
  // The suffix libFLAC's metadata code gives the temporary file it writes beside the original.
  return path + ".metadata_edit";
}

// Gives type:length per block, with the picture type after a slash: a STREAMINFO followed by a
// front cover block of 5000 bytes reads "0:34 6/3:5000".
std::string Describe(const std::vector<BlockSummary>& blocks) {
  std::ostringstream text;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i) text << ' ';
    // Widened because a stream would print a uint8_t as a character.
    text << unsigned{blocks[i].type};
    if (blocks[i].type == kPictureType) text << '/' << blocks[i].pictureType;
    text << ':' << blocks[i].length;
  }
  return text.str();
}

bool RunTool(const std::string& commandLine, std::string* output) {
  // The output goes through a scratch file so that only standard C++ is needed to run it.
  std::error_code error;
  // Two random numbers in the name keep test processes running side by side from sharing a scratch
  // file.
  const std::filesystem::path capture = std::filesystem::temp_directory_path(error) /
                                        ("tessary-tool-" + std::to_string(std::random_device()()) +
                                         "-" + std::to_string(std::random_device()()) + ".out");
  // Only standard output is captured; the quotes allow spaces in the path.
  const std::string redirected = commandLine + " > \"" + capture.u8string() + "\"";
  const int status = std::system(redirected.c_str());
  // The output is handed over even when the command failed, so a test can show it.
  if (output) {
    const Bytes bytes = ReadFileBytes(capture.u8string());
    output->assign(bytes.begin(), bytes.end());
  }
  std::filesystem::remove(capture, error);
  return status == 0;
}

Bytes ReadFileBytes(const std::string& path) {
  // Opened at the end, so that tellg gives the size. A missing, an empty and an unreadable file
  // all give empty bytes.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary | std::ios::ate);
  if (!in) return {};
  // In blocks, not a character at a time: the tests read whole files of megabytes, and the
  // test code is built unoptimised.
  Bytes bytes;
  const std::streamoff size = in.tellg();
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  }
  return bytes;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the state returned.
  out.close();
  return static_cast<bool>(out);
}
