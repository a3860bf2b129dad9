// Reading back what a test wrote: the block list, the audio region, decoding with MD5 check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/flac_fixture.h"

struct BlockSummary {
  uint8_t type;
  uint32_t length;       // body length, without the 4-byte header
  uint32_t pictureType;  // for PICTURE blocks, else 0
  bool operator==(const BlockSummary& other) const {
    return type == other.type && length == other.length && pictureType == other.pictureType;
  }
};

struct FlacLayout {
  bool valid = false;
  size_t prefixSize = 0;   // bytes before "fLaC"
  size_t metadataEnd = 0;  // offset of the first audio frame
  std::vector<BlockSummary> blocks;
};

// Parses the raw bytes (prefix skipped as libFLAC skips an ID3v2 tag).
FlacLayout ParseLayout(const Bytes& file);

// Every metadata block as stored, header included, in file order.
std::vector<Bytes> RawBlocks(const Bytes& file);

// Bytes after the metadata.
Bytes AudioRegion(const Bytes& file);

// Decodes the whole file with libFLAC's decoder and its MD5 check; true when clean.
bool DecodesWithMatchingMd5(const std::string& path);

// Comments of the first VORBIS_COMMENT block, as "NAME=value" in block order.
std::vector<std::string> CommentEntries(const Bytes& file);

// The fields of a PICTURE block as stored.
struct StoredPicture {
  bool found = false;
  bool intact = false;  // every field lies inside the block
  std::string mime, description;
  uint32_t width = 0, height = 0, depth = 0, colors = 0;
  Bytes data;
};

// The first PICTURE block of picture type 3; `found` is false when there is none. Fields that
// would run past the block are not read.
StoredPicture FrontCover(const Bytes& file);

// The journal beside `path` that a commit goes through (the name when it is short enough).
std::string JournalName(const std::string& path);

// Readable one-line form of a block list, for failure messages: "0:34 4:120 6/3:5000 1:100".
std::string Describe(const std::vector<BlockSummary>& blocks);

// Runs a command line through the system shell; true when it exited with status 0. Its
// standard output goes into `output` when given. A tool that is not installed gives false.
bool RunTool(const std::string& commandLine, std::string* output = nullptr);

Bytes ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);
