// The journal of a file: what a commit will write into it, made complete and durable beside
// it before the file is touched, so that a commit cut short at any moment (a kill, a fault, a
// power cut) is finished by the next open or commit of the file.
//
// A journal is a header (our mark, where the payload goes, the file's size, a checksum of all
// that follows), the payload (for an in-place write the ranges in which the new metadata
// region differs from the file, or the whole new file for a rewrite), a table with two
// checksums for every chunk of the file's bytes the payload overwrites (of the bytes as they
// were, and as they will be), and a closing record. It is complete only when its checksums
// hold, and it is rolled forward only onto a file whose every chunk it overwrites holds either
// its old or its new bytes, and whose rest of the region holds what it held (the layouts are
// in journal_format.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/checksum.h"
#include "core/failure.h"
#include "core/unicode.h"
#include "platform/file_system.h"

// Where the journal of the file at `canonicalPath` lies.
Utf16String JournalPathOf(const Utf16String& canonicalPath);

// What libFLAC writes for a commit goes straight into a journal being written: of the new
// metadata region of an in-place write (libFLAC seeks to where the metadata starts, then
// writes it), the ranges that differ from the file's bytes; or the whole new file of a
// rewrite. `Seal` completes the journal and puts it on disk, `Apply` writes it into the file.
// Dropped before `Apply` began, it removes itself; once `Apply` began, it stays until the file
// holds all of it. A region that holds the new bytes already gets no journal, and its `Apply`
// writes nothing.
class JournalWriter {
 public:
  enum class Content { kRegion, kWholeFile };

  // Null, with the reason, when the journal cannot be created at `journalPath`. `file`: the
  // file the journal is for, which a region is compared with as libFLAC writes it; it must
  // outlive the writer.
  static std::unique_ptr<JournalWriter> Start(FileSystem& files, const Utf16String& journalPath,
                                              Content content, FileHandle& file, Failure& why);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // The handle libFLAC writes into.
  FileHandle& Payload();
  // The reason a write into the payload failed.
  Failure PayloadFailure() const;
  // Finishes the comparison of a region, or reads the bytes a whole new file will overwrite in
  // `file` for their checksums; then writes the table and the header and puts the journal and
  // its name on disk. `asRead`: the file's status as the commit read it under the lock (its
  // size and identity go into the header; the caller makes sure the file still has that size
  // before Apply). `markerOffset`: where a rewrite's "fLaC" lies in the file.
  bool Seal(FileHandle& file, const FileStatus& asRead, int64_t markerOffset, Failure& why);
  // Writes the sealed journal into `file` (an in-place write's ranges from memory, when they
  // are small) and puts the file on disk; then removes the journal (a journal that stays is
  // recognised as applied by the next open).
  bool Apply(FileHandle& file, Failure& why);
  // Removes the journal unapplied; only before `Apply`.
  void Abandon();

 private:
  class PayloadWriter;
  struct Sealed;
  JournalWriter(FileSystem& files, const Utf16String& journalPath);
  bool SealRanges(Failure& why);
  bool SealWholeFile(FileHandle& file, int64_t markerOffset, Failure& why);
  bool Publish(const std::vector<uint8_t>& table, Checksum body, bool follows, Failure& why);
  void RemoveAfterApply();

  FileSystem& files_;
  Utf16String journalPath_;
  Content content_ = Content::kRegion;
  std::unique_ptr<FileHandle> journal_;
  std::unique_ptr<PayloadWriter> payload_;
  std::unique_ptr<Sealed> sealed_;
  bool published_ = false;  // the journal has its name
  bool applying_ = false;
};

enum class Recovery {
  kNone,        // no journal
  kFound,       // something that may be our journal stands there; see RecoverJournal
  kApplied,     // a journal of this file's bytes was finished in it, or had been, and removed
  kRemoved,     // an incomplete or stale journal of ours was removed unapplied
  kObstacle,    // something we did not write stands at the name: never applied nor removed
  kUnreadable,  // a journal stands that could not be read, applied or removed; the file may be
                // torn and is left as it is; `why` says what failed
};

// Whether anything that may be our journal stands at `journalPath` for the file open in
// `file`, whose lock the caller holds: kNone, kObstacle, or kFound (to be looked at under the
// exclusive lock); kUnreadable when the name cannot be looked at. Clears what drafts of the
// journal a crash left where drafts have names (FileSystem::DraftsHaveNames); elsewhere one
// look at the name when nothing stands there.
Recovery LookForJournal(FileSystem& files, const Utf16String& journalPath, FileHandle& file,
                        Failure& why);

// Finishes or removes our journal at `journalPath` for the file open in `file`, whose
// exclusive lock the caller holds; `writable`: whether `file` is open for update (a journal
// that must be rolled forward cannot be otherwise). Clears what drafts of the journal a crash
// left. Leaves `file`'s position anywhere.
Recovery RecoverJournal(FileSystem& files, const Utf16String& journalPath, FileHandle& file,
                        bool writable, Failure& why);
