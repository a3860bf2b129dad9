// Whether a file is a FLAC stream whose metadata can be read and written, judged from its
// bytes: the "fLaC" marker (which may follow an ID3v2 tag, as libFLAC allows) and the chain
// of metadata blocks after it. The plug-in loads a file it cannot read silently as one
// without tags and gives no reason when a commit fails, so the host looks for itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FlacCheck { kFlac, kNotFlac, kDamaged, kUnreadable };

enum class FlacCheckDepth {
  // What a read needs: the marker and a chain of block headers that ends within the file,
  // STREAMINFO first, and blocks whose fixed fields fit their length.
  kStructure,
  // What a write needs as well: every comment and picture block exactly as long as its
  // contents, and audio frames after the metadata when the stream says it has samples.
  kContents,
};

// One entry of a comment block: the name as the file spells it, and the value.
struct FlacComment {
  std::string name;
  std::string value;
};

// What a check saw of the metadata, none of it from the audio: enough to tell whether a
// commit changed the file, and to look at the comments without the plug-in.
struct FlacMetadata {
  uint64_t fileSize = 0;
  uint64_t seenHash = 0;  // over every byte the check read, in order; the same file, the same
  int64_t modified = 0;   // the modification time, by InspectFlacFile (0 when unknown)
  // Contents only: the entries of the first comment block, in order (none without a block).
  // Entries without '=' are left out, as no name can match them.
  bool commentsSeen = false;
  std::vector<FlacComment> comments;
  bool frontCover = false;  // a PICTURE block of picture type 3
  // Where the first such block's picture data lie.
  uint64_t frontCoverAt = 0;
  uint32_t frontCoverSize = 0;

  // How many entries of the first comment block bear `name` (ASCII letters in any case), and
  // the first one's value.
  size_t Count(const std::string& name, const std::string** first = nullptr) const;

  bool operator==(const FlacMetadata& other) const {
    return fileSize == other.fileSize && seenHash == other.seenHash && modified == other.modified;
  }
  bool operator!=(const FlacMetadata& other) const { return !(*this == other); }
};

struct FlacVerdict {
  FlacCheck check = FlacCheck::kFlac;
  std::string detail;     // Damaged: what is wrong, for a message
  int error = 0;          // Unreadable: the errno of the failed open or read, when known
  FlacMetadata metadata;  // Flac: what the check saw
};

// Bytes of a file by offset.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `count` bytes from `offset` into `bytes` (fewer at the end); false on a read error.
  virtual bool Read(uint64_t offset, size_t count, std::string& bytes) = 0;
  virtual uint64_t Size() const = 0;
};

FlacVerdict InspectFlac(ByteSource& source, FlacCheckDepth depth);

// The file at a UTF-8 path (native bytes on Linux).
FlacVerdict InspectFlacFile(const std::string& path, FlacCheckDepth depth);

// The first front cover's picture data as `metadata` places them in the file at the path;
// false when they cannot be read whole.
bool ReadFrontCover(const std::string& path, const FlacMetadata& metadata, std::string& bytes);

// Whether the file at the path still has the size and modification time that `seen` holds.
bool StillAsSeen(const std::string& path, const FlacMetadata& seen);
