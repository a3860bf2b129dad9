// The layout is parsed from the raw bytes, independently of libFLAC's metadata code, so that
// it can judge what that code wrote. Decoding uses libFLAC's stream decoder, which is a
// separate path from the metadata interfaces the engine goes through.
#include "support/flac_readback.h"

#include <FLAC/stream_decoder.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "core/unicode.h"
#include "platform/files.h"

namespace {

constexpr uint8_t kVorbisCommentType = 4;
constexpr uint8_t kPictureType = 6;
constexpr uint32_t kFrontCoverPictureType = 3;
constexpr size_t kId3HeaderSize = 10;

uint32_t BigEndian(const Bytes& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

uint32_t LittleEndian32(const Bytes& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// Offset of "fLaC" after any ID3v2 tags, or the file size when the marker is not there.
size_t StreamMarkerOffset(const Bytes& file) {
  size_t pos = 0;
  while (pos + kId3HeaderSize <= file.size() && std::memcmp(&file[pos], "ID3", 3) == 0) {
    size_t size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (file[pos + i] & 0x7F);
    pos += kId3HeaderSize + size;
  }
  if (pos + 4 > file.size() || std::memcmp(&file[pos], "fLaC", 4) != 0) return file.size();
  return pos;
}

// Body offset of the first block that `wanted` accepts, or 0 when there is none.
template <typename Wanted>
size_t FirstBlockBody(const Bytes& file, Wanted wanted, uint32_t& length) {
  const FlacLayout layout = ParseLayout(file);
  if (!layout.valid) return 0;
  size_t pos = layout.prefixSize + 4;
  for (const BlockSummary& block : layout.blocks) {
    if (wanted(block)) {
      length = block.length;
      return pos + 4;
    }
    pos += 4 + block.length;
  }
  return 0;
}

// Reads the fields of one block body in order, refusing any that would run past its end.
class BodyReader {
 public:
  BodyReader(const Bytes& file, size_t at, uint32_t length)
      : file_(file), at_(at), end_(at + length) {}
  bool Number(uint32_t& out) {
    if (end_ - at_ < 4) return false;
    out = BigEndian(file_, at_, 4);
    at_ += 4;
    return true;
  }
  template <typename Out>
  bool Sized(Out& out) {
    uint32_t size = 0;
    if (!Number(size) || end_ - at_ < size) return false;
    out.assign(file_.begin() + at_, file_.begin() + at_ + size);
    at_ += size;
    return true;
  }

 private:
  const Bytes& file_;
  size_t at_;
  size_t end_;
};

struct DecodeState {
  bool failed = false;
  uint64_t expectedSamples = 0;
  uint64_t decodedSamples = 0;
};

FLAC__StreamDecoderWriteStatus CountFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const[], void* client) {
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
  static_cast<DecodeState*>(client)->failed = true;
}

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

}  // namespace

FlacLayout ParseLayout(const Bytes& file) {
  FlacLayout layout;
  const size_t marker = StreamMarkerOffset(file);
  if (marker == file.size()) return layout;
  layout.prefixSize = marker;
  size_t pos = marker + 4;
  bool last = false;
  while (!last) {
    if (file.size() - pos < 4) return layout;
    last = (file[pos] & 0x80) != 0;
    BlockSummary block{static_cast<uint8_t>(file[pos] & 0x7F), BigEndian(file, pos + 1, 3), 0};
    pos += 4;
    if (file.size() - pos < block.length) return layout;
    if (block.type == kPictureType && block.length >= 4)
      block.pictureType = BigEndian(file, pos, 4);
    layout.blocks.push_back(block);
    pos += block.length;
  }
  layout.metadataEnd = pos;
  layout.valid = !layout.blocks.empty() && layout.blocks.front().type == 0;
  return layout;
}

std::vector<Bytes> RawBlocks(const Bytes& file) {
  const FlacLayout layout = ParseLayout(file);
  std::vector<Bytes> blocks;
  if (!layout.valid) return blocks;
  size_t pos = layout.prefixSize + 4;
  for (const BlockSummary& block : layout.blocks) {
    blocks.emplace_back(file.begin() + pos, file.begin() + pos + 4 + block.length);
    pos += 4 + block.length;
  }
  return blocks;
}

Bytes AudioRegion(const Bytes& file) {
  const FlacLayout layout = ParseLayout(file);
  if (!layout.valid) return {};
  return Bytes(file.begin() + layout.metadataEnd, file.end());
}

bool DecodesWithMatchingMd5(const std::string& path) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) return false;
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
  const FLAC__StreamDecoderState end = FLAC__stream_decoder_get_state(decoder.get());
  // finish() is where the MD5 of the decoded samples is compared with STREAMINFO's.
  const bool md5Matches = FLAC__stream_decoder_finish(decoder.get());
  const bool lengthMatches =
      state.expectedSamples == 0 || state.expectedSamples == state.decodedSamples;
  return processed && md5Matches && !state.failed && lengthMatches &&
         end == FLAC__STREAM_DECODER_END_OF_STREAM;
}

std::vector<std::string> CommentEntries(const Bytes& file) {
  std::vector<std::string> entries;
  uint32_t length = 0;
  size_t pos = FirstBlockBody(
      file, [](const BlockSummary& block) { return block.type == kVorbisCommentType; }, length);
  if (pos == 0) return entries;
  const size_t end = pos + length;
  auto take = [&](std::string* out) {
    if (end - pos < 4) return false;
    const uint32_t size = LittleEndian32(file, pos);
    pos += 4;
    if (end - pos < size) return false;
    if (out) out->assign(file.begin() + pos, file.begin() + pos + size);
    pos += size;
    return true;
  };
  if (!take(nullptr) || end - pos < 4) return entries;  // vendor string
  const uint32_t count = LittleEndian32(file, pos);
  pos += 4;
  for (uint32_t i = 0; i < count; ++i) {
    std::string entry;
    if (!take(&entry)) break;
    entries.push_back(entry);
  }
  return entries;
}

StoredPicture FrontCover(const Bytes& file) {
  uint32_t length = 0;
  const size_t at = FirstBlockBody(
      file,
      [](const BlockSummary& block) {
        return block.type == kPictureType && block.pictureType == kFrontCoverPictureType;
      },
      length);
  StoredPicture picture;
  picture.found = at != 0;
  if (!picture.found) return picture;
  BodyReader body(file, at, length);
  uint32_t type = 0;
  picture.intact = body.Number(type) && body.Sized(picture.mime) &&
                   body.Sized(picture.description) && body.Number(picture.width) &&
                   body.Number(picture.height) && body.Number(picture.depth) &&
                   body.Number(picture.colors) && body.Sized(picture.data);
  return picture;
}

std::string JournalName(const std::string& path) {
  return path + ".metadata_edit";
}

std::string Describe(const std::vector<BlockSummary>& blocks) {
  std::ostringstream text;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i) text << ' ';
    text << unsigned{blocks[i].type};
    if (blocks[i].type == kPictureType) text << '/' << blocks[i].pictureType;
    text << ':' << blocks[i].length;
  }
  return text.str();
}

bool RunTool(const std::string& commandLine, std::string* output) {
  // The output goes through a scratch file so that only standard C++ is needed to run it.
  std::error_code error;
  const std::filesystem::path capture = std::filesystem::temp_directory_path(error) /
                                        ("tessary-tool-" + std::to_string(std::random_device()()) +
                                         "-" + std::to_string(std::random_device()()) + ".out");
  const std::string redirected = commandLine + " > \"" + capture.u8string() + "\"";
  const int status = std::system(redirected.c_str());
  if (output) {
    const Bytes bytes = ReadFileBytes(capture.u8string());
    output->assign(bytes.begin(), bytes.end());
  }
  std::filesystem::remove(capture, error);
  return status == 0;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}
