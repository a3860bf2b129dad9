// A TagFile: loads one FLAC file's comments, pictures and duration, serves the host's reads
// and writes from memory, through the host's tags and through every comment and picture,
// records what the host changed, and applies just that to the file on commit.
#pragma once

#include <FLAC++/metadata.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/unicode.h"
#include "cover/cover_bytes.h"
#include "cover/picture_list.h"
#include "platform/file_system.h"
#include "tagfile/cover_sync.h"
#include "tags/comment_list.h"
#include "tags/comment_store.h"
#include "tags/edit_record.h"
#include "tessary_values.h"

// The largest value the host may hand over, in bytes: no FLAC metadata block holds more.
constexpr uint32_t kLargestValueSize = (uint32_t{1} << 24) - 1;

class TagFile {
 public:
  // Every file operation goes through `files`, which must outlive the TagFile.
  explicit TagFile(FileSystem& files = SystemFileSystem()) : files_(files) {}
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;

  // Loads the file at `path` (made absolute at once) under a shared lock, finishing a commit
  // of it that was cut short first, and starts a fresh edit record. False, with the reason in
  // LastFailure, when the file cannot be loaded; the TagFile then holds no file until the
  // next Open (allocation failures throw).
  bool Open(const Utf16Char* path);
  // Applies the recorded edits to the file as it stands now, under an exclusive lock, through
  // the journal and the one handle the file was opened with for update. False, with the edits
  // still recorded and the reason in LastFailure, when the file could not be brought up to
  // date, when no file is open after a failed Open, or when the path now leads to another
  // file than the one opened; true when nothing was recorded, the file already held the
  // edits, or they are on disk.
  bool Commit();

  TagResult GetTag(TagId id, TagValueKind* kind, void* buffer, uint32_t* size) const;
  TagResult SetTag(TagId id, TagValueKind kind, const void* buffer, uint32_t size);

  // Every comment and picture. Each call answers as GetTag and SetTag do: 8 with
  // TagReasonNoFileOpen after a failed Open; edits refused with 9 and TagReasonValueNotAllowed
  // (a name, value or picture outside the rules) change nothing; 8 with TagReasonNoValue for
  // a removal that finds nothing.
  TagResult CheckReadable() const;
  const std::string& Vendor() const { return vendor_; }
  // In file order with the host's edits applied, names as stored.
  const CommentList& AllComments() const {
    return currentIsLoaded_ ? loadedComments_ : allComments_;
  }
  const PictureList& Pictures() const { return pictures_; }
  // `op.name` and values as UTF-8; kAdd carries one value.
  TagResult EditComments(CommentOp op);
  TagResult SetPicture(PictureFacts facts, const void* data, uint32_t size);
  TagResult RemovePictureAt(uint32_t index);
  TagResult RemovePicturesOf(uint32_t type);

  const Utf16String& Path() const { return path_; }
  // Edits are recorded that no commit has written yet.
  bool Dirty() const { return !edits_.Empty() || !pictureOps_.empty(); }
  const CommentStore& Comments() const { return comments_; }
  const EditRecord& Edits() const { return edits_; }
  // The cover a read returns: the host's, once it set or cleared one, else the file's.
  const CoverBytes& Cover() const;
  uint32_t DurationMs() const { return durationMs_; }
  // libFLAC's status of the chain read or write that failed in the last Open or Commit, OK
  // when none did: a file loads as empty, and a commit fails, without saying why otherwise.
  FLAC__Metadata_ChainStatus LastChainStatus() const { return lastChainStatus_; }
  // Why the last Open, Commit, GetTag or SetTag did not do its work; no reason after
  // one that did.
  const Failure& LastFailure() const { return lastFailure_; }
  // What the last Commit that succeeded did to the file.
  TagCommitOutcome LastCommitOutcome() const { return lastCommitOutcome_; }

 private:
  TagResult ReadTag(TagId id, TagValueKind* kind, void* buffer, uint32_t* size) const;
  // Loads every comment, picture and the duration in one walk of the chain.
  void LoadComments(FLAC::Metadata::Chain& chain);
  void LoadCommentBlock(const FLAC::Metadata::VorbisComment& vorbis);
  void LoadPicture(FLAC::Metadata::Picture& picture);
  void LoadStreamInfo(const FLAC::Metadata::StreamInfo* info);
  // Rebuilds every picture reads see from the loaded ones and the edits.
  void RefreshPictures();
  // Makes `edits` the record, with every comment and the host's tags rebuilt from it; a
  // failure leaves all three as they were.
  void TakeCommentEdits(EditRecord edits);
  TagResult EditPictures(PictureOp op);
  // Every picture as the loaded ones with `ops` and the host's cover edit applied, the cover
  // having the facts of the image in `coverData` (held in hostCover_ by the time it is read).
  PictureList PicturesWith(const std::vector<PictureOp>& ops, CoverEdit cover,
                           const void* coverData, uint32_t coverSize);

  TagResult SetField(const std::string& name, const std::string& value, bool sameAsLoaded);
  TagResult RemoveField(const std::string& name);
  TagResult SetCoverBytes(const void* buffer, uint32_t size);
  TagResult SetCoverAsPictureEdit(const void* buffer, uint32_t size);
  // Whether the file had a cover at load, and whether these are its bytes.
  bool LoadedCoverHeld() const;
  bool SameAsLoadedCover(const void* buffer, uint32_t size) const;

  // Opens the file for loading, with the lock a load needs, after any cut-short commit of it
  // was finished, and gives what it is under that lock; null with lastFailure_ set, and for
  // anything but a regular file.
  std::unique_ptr<FileHandle> OpenForLoading(FileStatus& status);
  // The file's status, which must be a regular file's; false with lastFailure_ set.
  bool RegularFileStatus(FileHandle& file, FileStatus& status);
  // Takes the lock; a session waits for another writer once, later tries do not wait.
  LockResult TakeLock(FileHandle& file, bool exclusive);
  // TakeLock, with lastFailure_ set when the lock was not had.
  bool LockOrFail(FileHandle& file, bool exclusive);
  // Where the journal of the file open in `file` lies, from its canonical path; false with
  // lastFailure_ set when the file cannot be reached.
  bool FindJournalPath(FileHandle& file);
  // Opens the file for the commit: for update when it can be, locked, the one it was when it
  // was opened, any cut-short commit finished. Null with lastFailure_ set.
  std::unique_ptr<FileHandle> OpenForCommit(bool& writable, Failure& whyNotWritable);
  // Reads the chain from `file` and applies the edits to it; `changed` says whether the
  // chain now differs from the file. False when the chain cannot be read or edited.
  // `lengthAsRead` is the metadata's length before the edits, `metadataEnd` where it ends.
  bool ApplyEdits(FLAC::Metadata::Chain& chain, FileHandle& file, bool& changed,
                  int64_t& lengthAsRead, int64_t& metadataEnd);
  // Checks the edited chain, journals it and writes it into the file; `region`: the file's
  // bytes as read for the commit, which an in-place write is compared with.
  bool WriteChain(FLAC::Metadata::Chain& chain, FileHandle& file, FileHandle& region,
                  int64_t lengthAsRead, int64_t metadataEnd, const FileStatus& asRead);
  // Keep why the call failed, for LastFailure, and give its result.
  bool Fail(const Failure& failure);
  bool Fail(TagReason reason) { return Fail(FailureOf(reason)); }
  TagResult Refuse(TagResult result, TagReason reason) const;
  // The edits are in the file: what it holds is now the baseline for the next ones.
  void EditsWritten();

  FileSystem& files_;
  Utf16String path_;
  // The path made absolute when it was opened, the file it led to, and its journal's name.
  Utf16String absolutePath_;
  FileIdentity identity_;
  Utf16String journalPath_;
  // An Open was called, and the last one loaded its file.
  bool openTried_ = false;
  bool fileOpen_ = false;
  // A wait for another writer's lock timed out in this session: later tries do not wait.
  bool lockWaitSpent_ = false;
  // What reads answer from: the file's comments as loaded, with the host's edits applied; the
  // host's tags by name, and every comment in file order.
  CommentStore comments_;
  std::string vendor_;
  CommentList loadedComments_;
  CommentList allComments_;
  // No comment edit was taken since the load: the loaded list is the current one, and
  // allComments_ is not kept.
  bool currentIsLoaded_ = true;
  // Every picture as loaded (the first front cover's bytes are loadedCover_), as reads see
  // them, and the edits of the full-access interface in the order made. Once there are such
  // edits, the host's cover edits join them rather than edits_.
  PictureList loadedPictures_;
  PictureList pictures_;
  std::vector<PictureOp> pictureOps_;
  // The picture bytes a commit's chain writes from without a copy, for the commit's length.
  PictureLoans loans_;
  EditRecord edits_;
  // The file's front cover as loaded, and the host's cover once it set one.
  CoverBytes loadedCover_;
  CoverBytes hostCover_;
  // Once the host set a cover of its own, the file's bytes are let go; their size and
  // checksum still tell them when the host gives them back.
  bool loadedCoverLetGo_ = false;
  uint32_t loadedCoverSize_ = 0;
  uint64_t loadedCoverChecksum_ = 0;
  uint32_t durationMs_ = 0;
  FLAC__Metadata_ChainStatus lastChainStatus_ = FLAC__METADATA_CHAIN_STATUS_OK;
  mutable Failure lastFailure_;
  TagCommitOutcome lastCommitOutcome_ = TagCommitNothingToWrite;
};
