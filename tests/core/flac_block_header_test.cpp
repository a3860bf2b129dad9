// The 4-byte header of a FLAC metadata block: the last-block flag in the top bit, the type in
// the rest of the first byte, the length in the next three. Held against the headers libFLAC's
// encoder writes, and at the edges of each field.
#include "core/flac_block_header.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct HeaderCase {
  const char* description;
  uint8_t bytes[4];
  bool last;
  uint8_t type;
  uint32_t length;
};

const HeaderCase kHeaderCases[] = {
    {"STREAMINFO, not the last", {0x00, 0x00, 0x00, 0x22}, false, 0, 34},
    {"the last flag alone", {0x80, 0x00, 0x00, 0x00}, true, 0, 0},
    {"type 127 is not the last flag", {0x7F, 0x00, 0x00, 0x01}, false, 127, 1},
    {"the longest length, last picture", {0x86, 0xFF, 0xFF, 0xFF}, true, 6, 0xFFFFFF},
    {"each length byte in its place", {0x04, 0x12, 0x34, 0x56}, false, 4, 0x123456},
    {"the length's top bit", {0x01, 0x80, 0x00, 0x00}, false, 1, 0x800000},
};

TEST(FlacBlockHeader, FlagTypeAndLengthEachFromTheirOwnBits) {
  for (const HeaderCase& c : kHeaderCases) {
    const FlacBlockHeader header = ReadFlacBlockHeader(c.bytes);
    EXPECT_EQ(header.last, c.last) << c.description;
    EXPECT_EQ(header.type, c.type) << c.description;
    EXPECT_EQ(header.length, c.length) << c.description;
  }
}

using Metadata = std::unique_ptr<FLAC__StreamMetadata, decltype(&FLAC__metadata_object_delete)>;

FLAC__StreamEncoderWriteStatus Collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                       size_t bytes, uint32_t, uint32_t, void* out) {
  auto* stream = static_cast<std::vector<uint8_t>*>(out);
  stream->insert(stream->end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// A short stream as libFLAC's encoder writes it, with `blocks` after its STREAMINFO.
std::vector<uint8_t> EncodedStream(std::vector<FLAC__StreamMetadata*> blocks) {
  std::vector<uint8_t> stream;
  std::unique_ptr<FLAC__StreamEncoder, decltype(&FLAC__stream_encoder_delete)> encoder(
      FLAC__stream_encoder_new(), FLAC__stream_encoder_delete);
  FLAC__stream_encoder_set_channels(encoder.get(), 1);
  FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 16);
  FLAC__stream_encoder_set_sample_rate(encoder.get(), 44100);
  FLAC__stream_encoder_set_metadata(encoder.get(), blocks.data(),
                                    static_cast<uint32_t>(blocks.size()));
  if (FLAC__stream_encoder_init_stream(encoder.get(), Collect, nullptr, nullptr, nullptr,
                                       &stream) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return {};
  }
  const FLAC__int32 samples[64] = {};
  const FLAC__int32* channels[1] = {samples};
  FLAC__stream_encoder_process(encoder.get(), channels, 64);
  FLAC__stream_encoder_finish(encoder.get());
  return stream;
}

TEST(FlacBlockHeader, ReadsTheHeadersLibFlacWrites) {
  Metadata comment(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT),
                   FLAC__metadata_object_delete);
  Metadata padding(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING),
                   FLAC__metadata_object_delete);
  // Each of the length's three bytes other than zero.
  padding->length = 0x012345;
  const std::vector<uint8_t> stream = EncodedStream({comment.get(), padding.get()});
  ASSERT_GT(stream.size(), 4u);
  ASSERT_EQ(std::memcmp(stream.data(), kFlacStreamMarker, 4), 0);
  struct Expected {
    uint8_t type;
    uint32_t length;
  };
  const Expected expected[] = {
      {FLAC__METADATA_TYPE_STREAMINFO, FLAC__STREAM_METADATA_STREAMINFO_LENGTH},
      {FLAC__METADATA_TYPE_VORBIS_COMMENT, comment->length},
      {FLAC__METADATA_TYPE_PADDING, 0x012345}};
  size_t at = 4;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_LE(at + kFlacBlockHeaderSize, stream.size()) << "block " << i;
    const FlacBlockHeader header = ReadFlacBlockHeader(&stream[at]);
    EXPECT_EQ(header.type, expected[i].type) << "block " << i;
    EXPECT_EQ(header.length, expected[i].length) << "block " << i;
    EXPECT_EQ(header.last, i == 2) << "block " << i;
    at += kFlacBlockHeaderSize + header.length;
  }
  // What follows the last block is the first audio frame's sync code.
  ASSERT_LT(at + 1, stream.size());
  EXPECT_EQ(stream[at], 0xFF);
  EXPECT_EQ(stream[at + 1] & 0xFC, 0xF8);
}

}  // namespace
