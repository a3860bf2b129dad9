// The per-file tag engine: loads one FLAC file's comments, front cover and duration,
// serves the host's reads and writes from memory, and writes changes back on commit.
#pragma once

#include <FLAC++/metadata.h>

#include <cstdint>

#include "cover/cover_bytes.h"
#include "platform/text.h"
#include "tagfile/stdio_callbacks.h"
#include "tags/comment_store.h"
#include "tessary_values.h"

class TagFile {
 public:
  TagFile() = default;
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;

  // Loads the file at `path`; a file that cannot be read loads as empty. Always true.
  bool Open(const Utf16Char* path);
  // Writes pending changes. False, with the changes still pending, when the file could not
  // be brought up to date; true when nothing was pending or everything was written.
  bool Commit();
  // Commits and keeps the loaded state readable.
  bool Close();

  TagResult GetTag(TagId id, TagValueKind* kind, void* buffer, uint32_t* size) const;
  TagResult SetTag(TagId id, TagValueKind kind, const void* buffer, uint32_t size);

  const Utf16String& Path() const { return path; }
  bool Dirty() const { return dirty; }
  const CommentStore& Comments() const { return comments; }
  const CoverBytes& Cover() const { return cover; }
  uint32_t DurationMs() const { return durationMs; }

 private:
  void LoadComments(FLAC::Metadata::Chain& chain);
  // False when the file's front cover could not be found out or copied.
  bool LoadCover(FLAC::Metadata::Chain& chain);
  void LoadDuration(FLAC::Metadata::Chain& chain);
  // Reads the chain from `stream`, merges, and writes; closes `stream` when it writes.
  bool WriteChanges(FileStream& stream);
  // Copies over the file the complete temporary file that a failed copy back left.
  bool FinishCopyBack();

  Utf16String path;
  bool dirty = false;
  CommentStore comments;
  CoverBytes cover;
  uint32_t durationMs = 0;
  // False after an Open that could not find out the file's front cover (unopenable or
  // unreadable chain, no search possible, cover too large to copy), or after a cover set whose
  // bytes could not be copied, until the host clears the cover or sets one that is held: a
  // commit then leaves the file's cover alone, since what the engine holds is neither what
  // the file has nor what the host meant.
  bool coverKnown = true;
  // The edited path whose copy back from its temporary file failed: that file may be half
  // written, and the temporary file is then its only complete copy.
  Utf16String unfinishedCopy;
};
