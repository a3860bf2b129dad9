// Whether a file is a FLAC stream whose metadata can be read and written, judged from its
// bytes: the "fLaC" marker (which may follow an ID3v2 tag, as libFLAC allows) and the chain
// of metadata blocks after it. The plug-in loads a file it cannot read silently as one
// without tags and gives no reason when a commit fails, so the host looks for itself.
#pragma once

#include <cstdint>
#include <string>

enum class FlacCheck { Flac, NotFlac, Damaged, Unreadable };

enum class FlacCheckDepth {
  // What a read needs: the marker and a chain of block headers that ends within the file,
  // STREAMINFO first, and blocks whose fixed fields fit their length.
  Structure,
  // What a write needs as well: every comment and picture block exactly as long as its
  // contents, and audio frames after the metadata when the stream says it has samples.
  Contents,
};

struct FlacVerdict {
  FlacCheck check = FlacCheck::Flac;
  std::string detail;  // Damaged: what is wrong, for a message
  int error = 0;       // Unreadable: the errno of the failed open or read, when known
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
