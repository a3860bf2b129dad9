// Builds FLAC files byte for byte for the tests, including layouts that libFLAC would never
// write: bytes before the stream marker, several comment or padding blocks, pictures of any
// type, illegal comment entries. The audio frames are real, from libFLAC's encoder, with a
// STREAMINFO whose MD5 matches them.
//
//   FlacFixture().Id3v2(64).Comments({"ARTIST=A", "artist=B"}).Padding(100).Audio(4096)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class FlacFixture {
 public:
  // An ID3v2 tag of `bodySize` bytes (plus its 10-byte header) before "fLaC".
  FlacFixture& Id3v2(uint32_t bodySize);
  // Raw bytes before "fLaC".
  FlacFixture& Prefix(const Bytes& bytes);
  // A VORBIS_COMMENT block holding `entries` exactly as given (no check of legality).
  FlacFixture& Comments(const std::vector<std::string>& entries,
                        const std::string& vendor = "tessary fixture");
  FlacFixture& Padding(uint32_t length);
  FlacFixture& Picture(uint32_t pictureType, const Bytes& data,
                       const std::string& mimeType = "image/png",
                       const std::string& description = "", uint32_t width = 0, uint32_t height = 0,
                       uint32_t depth = 0, uint32_t colors = 0);
  // Any block type with any body.
  FlacFixture& Block(uint8_t type, const Bytes& body);
  // Audio: `samples` inter-channel samples of a generated signal, 16-bit stereo.
  FlacFixture& Audio(uint32_t samples, uint32_t sampleRate = 44100);
  // Overrides the STREAMINFO sample rate and total samples (the MD5 then no longer matches
  // when audio is present, so use it without Audio()).
  FlacFixture& StreamInfoTiming(uint32_t sampleRate, uint64_t totalSamples);

  // The whole file: prefix, "fLaC", STREAMINFO, the blocks in the order given, audio.
  Bytes Build() const;
  // Writes Build() to a UTF-8 path; false on failure.
  bool WriteTo(const std::string& path) const;

 private:
  struct RawBlock {
    uint8_t type;
    Bytes body;
  };
  Bytes prefix_;
  std::vector<RawBlock> blocks_;
  uint32_t samples_ = 0;
  uint32_t sampleRate_ = 44100;
  bool timingOverride_ = false;
  uint32_t overrideRate_ = 0;
  uint64_t overrideTotal_ = 0;
};

// `size` bytes of a fixed pattern beginning with `seed`: it does not repeat every 256 bytes
// and starts with no image signature, so it stands for opaque picture data.
Bytes Pattern(size_t size, uint8_t seed = 0);

// Bytes of a small valid image of each kind, built from their headers (not decodable
// pictures, but headers that any reader accepts).
Bytes PngImage(uint32_t width, uint32_t height, uint8_t bitDepth = 8, uint8_t colorType = 2,
               uint32_t paletteEntries = 0);
Bytes JpegImage(uint16_t width, uint16_t height, uint8_t components = 3,
                uint8_t frameMarker = 0xC0);
Bytes GifImage(uint16_t width, uint16_t height, uint8_t flags = 0xF7);

// A complete Ogg FLAC stream from libFLAC's encoder (the same generated signal), carrying a
// VORBIS_COMMENT block with `entries`. Empty when libFLAC was built without Ogg support.
Bytes OggFlacFile(uint32_t samples, const std::vector<std::string>& entries = {});
