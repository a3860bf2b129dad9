// Reading back what a test wrote: the block chain, the audio region, decoding with MD5 check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/flac_fixture.h"

// One metadata block as stored.
struct FlacBlock {
  uint8_t type = 0;
  bool last = false;    // the last-block flag of its header
  uint32_t length = 0;  // body length, without the 4-byte header
  uint64_t offset = 0;  // where its header starts in the file
  Bytes body;           // empty when the chain was read from a path
};

// The metadata block chain as the bytes hold it, read from the block headers alone and
// independently of libFLAC's metadata code, so that it can judge what that code wrote.
struct FlacChain {
  bool complete = false;          // "fLaC" found and a last-flagged block ends inside the file
  uint64_t prefixSize = 0;        // bytes before "fLaC" (ID3v2 tags, skipped as libFLAC skips them)
  uint64_t metadataEnd = 0;       // offset of the first audio frame when complete
  std::vector<FlacBlock> blocks;  // those whose header and body lie inside the file
};

// The chain of a file held in memory, every body with it.
FlacChain ReadBlockChain(const Bytes& file);
// The chain of the file at a UTF-8 path, seeking over the bodies, which are not read: for
// files of any size.
FlacChain ReadBlockChainOfFile(const std::string& path);

// A block's header and body as stored (the body as read).
Bytes StoredBlock(const FlacBlock& block);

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

// The chain in short; valid when it is complete and starts with STREAMINFO.
FlacLayout ParseLayout(const Bytes& file);

// Bytes after the metadata.
Bytes AudioRegion(const Bytes& file);

// Decodes the whole file with libFLAC's decoder and its MD5 check; true when clean.
bool DecodesWithMatchingMd5(const std::string& path);

// The fields of the first VORBIS_COMMENT block as stored.
struct StoredComments {
  bool found = false;
  bool intact = false;  // every field lies inside the block
  std::string vendor;
  std::vector<std::string> entries;  // those before any field that runs past the block
};
StoredComments FirstComments(const Bytes& file);

// Comments of the first VORBIS_COMMENT block, as "NAME=value" in block order.
std::vector<std::string> CommentEntries(const Bytes& file);
// The value of the first of those named exactly `name`; empty when there is none.
std::string FirstValueOf(const Bytes& file, const std::string& name);

// The fields of a PICTURE block as stored.
struct StoredPicture {
  bool found = false;
  bool intact = false;  // every field lies inside the block
  uint32_t type = 0;
  std::string mime, description;
  uint32_t width = 0, height = 0, depth = 0, colors = 0;
  Bytes data;
};

// The fields of a PICTURE block; fields that would run past the block are not read.
StoredPicture PictureIn(const FlacBlock& block);
// The first PICTURE block of picture type 3; `found` is false when there is none.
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
