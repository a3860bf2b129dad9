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
#include <vector>

#include "platform/file_system.h"
#include "platform/text.h"

// "<path>.metadata_edit": beside the file and named after it.
Utf16String JournalPath(const Utf16String& path);

// The new metadata region of `target` (open for update), journalled and put on disk.
bool WriteRegionJournal(FileSystem& files, const Utf16String& path, FileHandle& target,
                        int64_t offset, const std::vector<uint8_t>& bytes);

// A whole-file journal being written: libFLAC writes the new file into `Payload()`, then
// `Finish` seals the journal and puts it on disk. Dropped unfinished, it removes itself.
class WholeFileJournal {
 public:
  // Null when the journal cannot be created beside `path`.
  static std::unique_ptr<WholeFileJournal> Start(FileSystem& files, const Utf16String& path,
                                                 FileHandle& target);
  ~WholeFileJournal();
  WholeFileJournal(const WholeFileJournal&) = delete;
  WholeFileJournal& operator=(const WholeFileJournal&) = delete;

  FileHandle& Payload();
  bool Finish();

 private:
  class PayloadWriter;
  WholeFileJournal(FileSystem& files, const Utf16String& path);

  FileSystem& files_;
  Utf16String path_;
  Utf16String journalPath_;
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

// Writes the journal beside `path` into `target` (the same file, open for update), puts the
// file on disk and removes the journal. False, with the journal kept, when any step fails.
bool ApplyJournal(FileSystem& files, const Utf16String& path, FileHandle& target);

// Finishes or removes whatever journal stands beside `path`. The caller holds the file's
// exclusive lock.
Recovery RecoverJournal(FileSystem& files, const Utf16String& path);
