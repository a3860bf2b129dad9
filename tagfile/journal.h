// The journal "<path>.metadata_edit": what a commit will write into a file, made complete and
// durable beside it before the file is touched, so that a commit cut short at any moment (a
// kill, a fault, a power cut) is finished by the next open or commit of the file.
//
// A journal is a header (the target's identity and size, where the payload goes, checksums)
// followed by the payload: the new metadata region for an in-place write, or the whole new
// file for a rewrite. It is complete only when both checksums hold.
#pragma once

#include <cstdint>
#include <memory>

#include "core/unicode.h"
#include "platform/file_system.h"

// "<path>.metadata_edit": beside the file and named after it.
Utf16String JournalPath(const Utf16String& path);

// What libFLAC writes for a commit goes straight into a journal being written: the new
// metadata region of an in-place write (libFLAC seeks to where the metadata starts, then
// writes it), or the whole new file of a rewrite. `Finish` seals the journal and puts it on
// disk. Dropped unfinished, it removes itself.
class JournalWriter {
 public:
  enum class Content { kRegion, kWholeFile };

  // Null when the journal cannot be created beside `path`; `target` is the file it is for.
  static std::unique_ptr<JournalWriter> Start(FileSystem& files, const Utf16String& path,
                                              FileHandle& target, Content content);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // The handle libFLAC writes into.
  FileHandle& Payload();
  bool Finish();

 private:
  class PayloadWriter;
  JournalWriter(FileSystem& files, const Utf16String& path);

  FileSystem& files_;
  Utf16String path_;
  Utf16String journalPath_;
  Content content_ = Content::kRegion;
  std::unique_ptr<FileHandle> journal_;
  std::unique_ptr<PayloadWriter> payload_;
  FileIdentity identity_;
  int64_t targetSize_ = 0;
  bool finished_ = false;
};

enum class Recovery {
  kNone,     // no journal
  kApplied,  // a complete journal of this file was written into it and removed
  kRemoved,  // an incomplete journal, or one of another file, was removed unapplied
  kFailed,   // a journal stands that could not be applied or removed; the file is as it was
};

// How much of a journal is checked before it is applied: everything, or (for one this process
// has just sealed, or checked already) the header and the length.
enum class JournalCheck { kPayload, kHeader };

// Writes the journal beside `path` into `target` (the same file, open for update), puts the
// file on disk and removes the journal. False, with the journal kept, when any step fails.
bool ApplyJournal(FileSystem& files, const Utf16String& path, FileHandle& target,
                  JournalCheck check);

// Finishes or removes whatever journal stands beside `path`. The caller holds the file's
// exclusive lock.
Recovery RecoverJournal(FileSystem& files, const Utf16String& path);
