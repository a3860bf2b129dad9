// The metadata is assembled by hand so that any layout can be written; the audio comes from
// libFLAC's stream encoder writing to memory, which seeks back at the end to fill in the
// STREAMINFO with the real MD5 and sample count. Only that STREAMINFO body and the frames
// after the encoder's metadata are kept.
#include "support/flac_fixture.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "support/byte_order.h"
#include "support/flac_readback.h"

namespace {

constexpr uint8_t kStreamInfoType = 0;
constexpr uint8_t kPaddingType = 1;
constexpr uint8_t kVorbisCommentType = 4;
constexpr uint8_t kPictureType = 6;
// Two block sizes of 2 bytes, two frame sizes of 3, 8 packed bytes and a 16-byte MD5 make 34.
constexpr size_t kStreamInfoLength = 34;
constexpr unsigned kChannels = 2;
constexpr unsigned kBitsPerSample = 16;

void PutText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The encoder's output, held in memory; the encoder seeks back to rewrite its STREAMINFO.
struct MemorySink {
  Bytes data;
  // Where the next write or read starts. It never passes the end of `data`: SinkSeek refuses such
  // offsets, and the other callbacks move it by no more than the bytes present.
  size_t position = 0;
};

FLAC__StreamEncoderWriteStatus SinkWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                         size_t bytes, uint32_t, uint32_t, void* client) {
  auto* sink = static_cast<MemorySink*>(client);
  // Grows only when the write passes the end, so a rewrite after a seek replaces bytes in place:
  // with 100 bytes held and the position at 8, writing 34 leaves the size at 100.
  if (sink->position + bytes > sink->data.size()) sink->data.resize(sink->position + bytes);
  std::memcpy(sink->data.data() + sink->position, buffer, bytes);
  sink->position += bytes;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus SinkSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                       void* client) {
  auto* sink = static_cast<MemorySink*>(client);
  // Seeking to the very end is allowed. Anything beyond is refused, since SinkRead subtracts the
  // position from the size and would wrap.
  if (offset > sink->data.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  sink->position = static_cast<size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus SinkTell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                       void* client) {
  *offset = static_cast<const MemorySink*>(client)->position;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Passed only for Ogg output, where libFLAC has to read back pages before it can patch them.
FLAC__StreamEncoderReadStatus SinkRead(const FLAC__StreamEncoder*, FLAC__byte buffer[],
                                       size_t* bytes, void* client) {
  auto* sink = static_cast<MemorySink*>(client);
  const size_t available = sink->data.size() - sink->position;
  if (available == 0) {
    *bytes = 0;
    return FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM;
  }
  // A request for more than is left is cut short; the next call then reports the end of the
  // stream.
  if (*bytes > available) *bytes = available;
  std::memcpy(buffer, sink->data.data() + sink->position, *bytes);
  sink->position += *bytes;
  return FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE;
}

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
using EncoderPtr = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

// A tone with a little noise on top: compressible enough to be quick, busy enough that the
// encoder produces real frames of varying size. The same inputs always give the same samples.
std::vector<FLAC__int32> GenerateSignal(uint32_t samples, uint32_t sampleRate) {
  std::vector<FLAC__int32> interleaved(static_cast<size_t>(samples) * kChannels);
  // A fixed start and unsigned arithmetic that wraps modulo 2^32 give the same noise on every run
  // and platform.
  uint32_t noise = 0x2545F491u;
  // A 441 Hz tone: at 44100 Hz one period takes 100 samples. A rate of 0 counts as 1 here to avoid
  // dividing by zero; the encoder still gets the rate as asked.
  const double step = 2.0 * 3.14159265358979323846 * 441.0 / (sampleRate ? sampleRate : 1);
  for (uint32_t i = 0; i < samples; ++i) {
    noise = noise * 1664525u + 1013904223u;
    // Ten bits of the state give 0 to 1023, shifted to -512 to 511. With a tone of at most 9000
    // either way, the left channel stays within 9512 of zero, inside the 16-bit range.
    const int jitter = static_cast<int>((noise >> 20) & 0x3FF) - 512;
    const int tone = static_cast<int>(std::lround(9000.0 * std::sin(step * i)));
    interleaved[2 * static_cast<size_t>(i)] = tone + jitter;
    // The right channel has half the tone and the opposite noise, so the two channels differ.
    interleaved[2 * static_cast<size_t>(i) + 1] = tone / 2 - jitter;
  }
  return interleaved;
}

// libFLAC's output walked past "fLaC" and its metadata: the STREAMINFO body and the frames.
struct EncodedAudio {
  bool ok = false;
  Bytes streamInfo;
  Bytes frames;
};

// Reuses the test reader's own walk to find where the metadata ends, so blocks that libFLAC adds
// by itself are left out of the frames. `ok` stays false when the chain is broken or no STREAMINFO
// of 34 bytes was found.
EncodedAudio SplitEncoderOutput(const Bytes& stream) {
  EncodedAudio audio;
  const FlacChain chain = ReadBlockChain(stream);
  if (!chain.complete || chain.prefixSize != 0) return audio;
  for (const FlacBlock& block : chain.blocks) {
    if (block.type == kStreamInfoType) audio.streamInfo = block.body;
  }
  audio.frames.assign(stream.begin() + static_cast<std::ptrdiff_t>(chain.metadataEnd),
                      stream.end());
  audio.ok = audio.streamInfo.size() == kStreamInfoLength;
  return audio;
}

struct MetadataDeleter {
  void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};
using MetadataPtr = std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter>;

// Makes the settings shared by native and Ogg output. libFLAC accepts them only before the stream
// is initialised, which is left to the caller, as are metadata and serial number.
EncoderPtr ConfiguredEncoder(uint32_t samples, uint32_t sampleRate) {
  EncoderPtr encoder(FLAC__stream_encoder_new());
  if (!encoder) return nullptr;
  FLAC__stream_encoder_set_channels(encoder.get(), kChannels);
  FLAC__stream_encoder_set_bits_per_sample(encoder.get(), kBitsPerSample);
  FLAC__stream_encoder_set_sample_rate(encoder.get(), sampleRate);
  FLAC__stream_encoder_set_compression_level(encoder.get(), 1);
  // Only an estimate; the count in the finished STREAMINFO comes from the samples really fed.
  FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), samples);
  return encoder;
}

// Ends the stream even when feeding failed. Finishing flushes the last, perhaps partial, block and
// rewrites STREAMINFO through the seek callback, so the sink's data is complete only after this
// returns true.
bool FeedAndFinish(FLAC__StreamEncoder* encoder, uint32_t samples, uint32_t sampleRate) {
  const std::vector<FLAC__int32> signal = GenerateSignal(samples, sampleRate);
  const bool fed = FLAC__stream_encoder_process_interleaved(encoder, signal.data(), samples);
  const bool finished = FLAC__stream_encoder_finish(encoder);
  return fed && finished;
}

EncodedAudio Encode(uint32_t samples, uint32_t sampleRate) {
  EncoderPtr encoder = ConfiguredEncoder(samples, sampleRate);
  // Declared after the encoder and so destroyed before it: FeedAndFinish has to end the stream
  // while the sink still exists.
  MemorySink sink;
  if (!encoder ||
      FLAC__stream_encoder_init_stream(encoder.get(), SinkWrite, SinkSeek, SinkTell, nullptr,
                                       &sink) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return {};
  }
  if (!FeedAndFinish(encoder.get(), samples, sampleRate)) return {};
  return SplitEncoderOutput(sink.data);
}

// Entries are never removed, so a reference stays valid; the lock serves tests that build
// fixtures from several threads.
const EncodedAudio& CachedAudio(uint32_t samples, uint32_t sampleRate) {
  static std::mutex lock;
  static std::map<std::pair<uint32_t, uint32_t>, EncodedAudio> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto key = std::make_pair(samples, sampleRate);
  auto found = cache.find(key);
  // Encoding happens under the lock, so two threads asking for the same key do not both encode it.
  // A failed result is kept too, with `ok` false, and is not tried again.
  if (found == cache.end()) found = cache.emplace(key, Encode(samples, sampleRate)).first;
  return found->second;
}

// STREAMINFO for a stream without frames: the length is unknown (0) and the MD5 is unset.
Bytes EmptyStreamInfo(uint32_t sampleRate) {
  Bytes body;
  // Smallest and largest block size, then the smallest and largest frame size, where 0 means
  // unknown.
  PutBigEndian(body, 4096, 2);
  PutBigEndian(body, 4096, 2);
  PutBigEndian(body, 0, 3);
  PutBigEndian(body, 0, 3);
  // From the top: 20 bits of rate, 3 of channels minus one, 5 of bits per sample minus one, and 36
  // of total samples, left 0. At 44100 Hz the eight bytes are 0A C4 42 F0 00 00 00 00.
  const uint64_t packed = (uint64_t{sampleRate & 0xFFFFF} << 44) | (uint64_t{kChannels - 1} << 41) |
                          (uint64_t{kBitsPerSample - 1} << 36);
  PutBigEndian(body, packed, 8);
  // Extends the 18 bytes so far by 16 zeros, the form an unset MD5 takes.
  body.resize(kStreamInfoLength, 0);
  return body;
}

// Rewrites the 20-bit rate and 36-bit total inside a STREAMINFO body, keeping the rest.
void OverrideTiming(Bytes& body, uint32_t sampleRate, uint64_t totalSamples) {
  // The packed field follows the 10 bytes of block and frame sizes, so the body must hold at least
  // 18 bytes; both sources of a STREAMINFO here give 34.
  uint64_t packed = BigEndianAt(body.data() + 10, 8);
  const uint64_t keep = packed & (uint64_t{0xFF} << 36);  // channels and bits per sample
  // Values too large for their field lose their upper bits, so they cannot spill into the channels
  // or the bits per sample.
  packed = (uint64_t{sampleRate & 0xFFFFF} << 44) | keep | (totalSamples & 0xFFFFFFFFFull);
  for (int i = 7; i >= 0; --i) {
    body[10 + i] = static_cast<uint8_t>(packed);
    packed >>= 8;
  }
}

void PutBlock(Bytes& out, uint8_t type, const Bytes& body, bool last) {
  // The top bit marks the last metadata block and the lower seven hold the type: a last comment
  // block, type 4, starts with 0x84.
  out.push_back(static_cast<uint8_t>((last ? 0x80 : 0) | (type & 0x7F)));
  // A body beyond 2^24 - 1 bytes cannot be described; its length field wraps, on purpose
  // left to the caller, who then gets a damaged file.
  PutBigEndian(out, body.size() & 0xFFFFFF, 3);
  out.insert(out.end(), body.begin(), body.end());
}

// Length, type, data and checksum. The length counts the data alone, while the checksum covers the
// type as well, which is why both are joined in `typed` first.
void PutPngChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBigEndian(out, data.size(), 4);
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : typed) {
    crc ^= byte;
    // One step of the bit-reversed CRC-32. The subtraction gives all ones when the low bit is set
    // and zero otherwise, so the polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  PutBigEndian(out, crc ^ 0xFFFFFFFFu, 4);
}

}  // namespace

FlacFixture& FlacFixture::Id3v2(uint32_t bodySize) {
  Bytes tag = {'I', 'D', '3', 3, 0, 0};
  // ID3v2 stores its size in four bytes of seven bits each, highest first, without counting the
  // 10-byte header. A body of 200 bytes is stored as 0, 0, 1, 72, since 128 + 72 = 200.
  for (int shift = 21; shift >= 0; shift -= 7) {
    tag.push_back(static_cast<uint8_t>((bodySize >> shift) & 0x7F));
  }
  tag.resize(tag.size() + bodySize, 0);
  // Appended, so tags and raw prefix bytes stand in the file in the order of the calls.
  prefix_.insert(prefix_.end(), tag.begin(), tag.end());
  return *this;
}

FlacFixture& FlacFixture::Prefix(const Bytes& bytes) {
  prefix_.insert(prefix_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Lengths are little-endian here, unlike the FLAC header around them. Inside FLAC the comments end
// after the last entry, without the framing bit that Ogg Vorbis adds.
FlacFixture& FlacFixture::Comments(const std::vector<std::string>& entries,
                                   const std::string& vendor) {
  Bytes body;
  PutLittleEndian(body, vendor.size(), 4);
  PutText(body, vendor);
  PutLittleEndian(body, entries.size(), 4);
  for (const std::string& entry : entries) {
    PutLittleEndian(body, entry.size(), 4);
    PutText(body, entry);
  }
  return Block(kVorbisCommentType, body);
}

FlacFixture& FlacFixture::Padding(uint32_t length) {
  return Block(kPaddingType, Bytes(length, 0));
}

FlacFixture& FlacFixture::Picture(uint32_t pictureType, const Bytes& data,
                                  const std::string& mimeType, const std::string& description,
                                  uint32_t width, uint32_t height, uint32_t depth,
                                  uint32_t colors) {
  Bytes body;
  // The 32 bytes are the eight 4-byte numbers: type, three lengths, width, height, depth and
  // colours.
  body.reserve(32 + mimeType.size() + description.size() + data.size());
  PutBigEndian(body, pictureType, 4);
  PutBigEndian(body, mimeType.size(), 4);
  PutText(body, mimeType);
  PutBigEndian(body, description.size(), 4);
  PutText(body, description);
  PutBigEndian(body, width, 4);
  PutBigEndian(body, height, 4);
  PutBigEndian(body, depth, 4);
  PutBigEndian(body, colors, 4);
  PutBigEndian(body, data.size(), 4);
  body.insert(body.end(), data.begin(), data.end());
  // Moves the body in, where going through Block would copy the image once more.
  blocks_.push_back({kPictureType, std::move(body)});
  return *this;
}

FlacFixture& FlacFixture::Block(uint8_t type, const Bytes& body) {
  blocks_.push_back({type, body});
  return *this;
}

// Only records the request; encoding waits for Build. A later call replaces an earlier one, and 0
// samples mean a file without frames.
FlacFixture& FlacFixture::Audio(uint32_t samples, uint32_t sampleRate) {
  samples_ = samples;
  sampleRate_ = sampleRate;
  return *this;
}

FlacFixture& FlacFixture::StreamInfoTiming(uint32_t sampleRate, uint64_t totalSamples) {
  timingOverride_ = true;
  overrideRate_ = sampleRate;
  overrideTotal_ = totalSamples;
  return *this;
}

// Changes nothing in the fixture, so it can be called again, also after more blocks were added.
// The metadata is laid out anew each time, while encoded audio comes from the shared cache.
Bytes FlacFixture::Build() const {
  Bytes streamInfo = EmptyStreamInfo(sampleRate_);
  const Bytes* frames = nullptr;
  if (samples_ > 0) {
    const EncodedAudio& audio = CachedAudio(samples_, sampleRate_);
    // An unencodable request yields an empty file, which every test sees as broken.
    if (!audio.ok) return {};
    streamInfo = audio.streamInfo;
    frames = &audio.frames;
  }
  // Comes after the choice of STREAMINFO, so it applies to the encoder's as well as to the empty
  // one.
  if (timingOverride_) OverrideTiming(streamInfo, overrideRate_, overrideTotal_);

  Bytes file = prefix_;
  PutText(file, "fLaC");
  // STREAMINFO carries the last-block flag itself when no other block follows; otherwise the final
  // entry of `blocks_` does.
  PutBlock(file, kStreamInfoType, streamInfo, blocks_.empty());
  for (size_t i = 0; i < blocks_.size(); ++i) {
    PutBlock(file, blocks_[i].type, blocks_[i].body, i + 1 == blocks_.size());
  }
  if (frames) file.insert(file.end(), frames->begin(), frames->end());
  return file;
}

bool FlacFixture::WriteTo(const std::string& path) const {
  Bytes file = Build();
  return !file.empty() && WriteFileBytes(path, file);
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // The term i * 31 alone would repeat every 256 bytes; i >> 8 shifts each further run by one.
  // With seed 0, byte 0 is 0, byte 1 is 31 and byte 256 is 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
  return bytes;
}

Bytes PngImage(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
               uint32_t paletteEntries) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  PutBigEndian(header, width, 4);
  PutBigEndian(header, height, 4);
  header.push_back(bitDepth);
  header.push_back(colorType);
  header.insert(header.end(), {0, 0, 0});  // compression, filter, interlace
  PutPngChunk(png, "IHDR", header);
  // `paletteEntries` counts only for colour type 3, the indexed one, where each entry takes three
  // bytes.
  if (colorType == 3) PutPngChunk(png, "PLTE", Bytes(size_t{paletteEntries} * 3, 0x80));
  // A zlib stream holding one empty stored block: well-formed, decodes to nothing.
  PutPngChunk(png, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01});
  PutPngChunk(png, "IEND", {});
  return png;
}

Bytes JpegImage(uint16_t width, uint16_t height, uint8_t components, uint8_t frameMarker) {
  Bytes jpeg = {0xFF, 0xD8};
  jpeg.insert(jpeg.end(), {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00,
                           0x01, 0x00, 0x01, 0x00, 0x00});
  jpeg.insert(jpeg.end(), {0xFF, frameMarker});
  // The segment length includes its own 2 bytes, then 1 for precision, 4 for the sizes, 1 for the
  // component count and 3 per component: 17 for three components.
  PutBigEndian(jpeg, 8 + 3 * size_t{components}, 2);
  jpeg.push_back(8);  // sample precision
  // JPEG puts the height before the width, the reverse of the parameters.
  PutBigEndian(jpeg, height, 2);
  PutBigEndian(jpeg, width, 2);
  jpeg.push_back(components);
  // Each component gets an id from 1 up, 1x1 sampling and quantisation table 0.
  for (uint8_t c = 0; c < components; ++c) jpeg.insert(jpeg.end(), {uint8_t(c + 1), 0x11, 0x00});
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

Bytes GifImage(uint16_t width, uint16_t height, uint8_t flags) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  // GIF numbers are little-endian, unlike those in PNG and JPEG.
  PutLittleEndian(gif, width, 2);
  PutLittleEndian(gif, height, 2);
  gif.insert(gif.end(), {flags, 0x00, 0x00});  // background colour index, aspect ratio
  gif.push_back(0x3B);                         // trailer
  return gif;
}

Bytes OggFlacFile(uint32_t samples, const std::vector<std::string>& entries) {
  constexpr uint32_t kRate = 44100;
  EncoderPtr encoder = ConfiguredEncoder(samples, kRate);
  MetadataPtr comments(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  if (!encoder || !comments) return {};
  for (const std::string& text : entries) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    entry.length = static_cast<FLAC__uint32>(text.size());
    // The cast only satisfies the C interface: the final `true` makes libFLAC copy the entry, so
    // the caller's text is neither changed nor kept.
    entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.data()));
    if (!FLAC__metadata_object_vorbiscomment_append_comment(comments.get(), entry, true)) return {};
  }
  FLAC__StreamMetadata* metadata[] = {comments.get()};
  // The encoder keeps pointers to the block, so `comments` has to live until FeedAndFinish has
  // ended the stream.
  FLAC__stream_encoder_set_metadata(encoder.get(), metadata, 1);
  FLAC__stream_encoder_set_ogg_serial_number(encoder.get(), 0x7E55);
  MemorySink sink;
  if (FLAC__stream_encoder_init_ogg_stream(encoder.get(), SinkRead, SinkWrite, SinkSeek, SinkTell,
                                           nullptr, &sink) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return {};
  }
  if (!FeedAndFinish(encoder.get(), samples, kRate)) return {};
  return sink.data;
}
