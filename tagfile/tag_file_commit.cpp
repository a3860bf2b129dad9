// A commit applies the recorded edits to the chain as the file holds it now, under the file's
// exclusive lock, so that two writers each apply their edits to the other's result. One handle,
// opened for update on the file that was opened (a path that now leads elsewhere is refused),
// serves the whole commit: it is locked, read and written. The commit first finishes any
// commit of the file that was cut short. When the edits are already in the file, it writes
// nothing (a file it may only read is read). Otherwise it checks that what libFLAC will write
// holds up, journals it (the ranges of the metadata region that change, or the whole new file
// when the metadata no longer fits), makes sure no other program wrote the file meanwhile, and
// only then writes it into the file. It reports false, with the reason, and keeps the edits,
// whenever the file could not be brought up to date.
#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "tagfile/chain_check.h"
#include "tagfile/comment_edits.h"
#include "tagfile/cover_sync.h"
#include "tagfile/io_callbacks.h"
#include "tagfile/journal.h"
#include "tagfile/metadata_blocks.h"
#include "tagfile/padding_layout.h"
#include "tagfile/region_snapshot.h"
#include "tagfile/tag_file.h"

namespace {

using FLAC::Metadata::Chain;
using FLAC::Metadata::VorbisComment;

bool ApplyToCommentBlock(VorbisComment& block, const EditRecord& edits, bool& changed) {
  return block.is_valid() && ApplyCommentOps(block, edits.CommentOps(), changed) &&
         ApplyFieldEdits(block, edits.FieldEdits(), changed);
}

// The comment edits go into the first comment block, the full-access interface's first, in
// the order made, then the host's tags; a file without one gets a new block at the end of the
// chain when an edit sets a value.
bool ApplyCommentEdits(Chain& chain, const EditRecord& edits, bool& changed) {
  if (edits.FieldEdits().empty() && edits.CommentOps().empty()) return true;
  bool walked = false;
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_VORBIS_COMMENT, &walked);
  // A chain that could not be searched may well hold a comment block: a new one would double it.
  if (!walked) return false;
  if (block) {
    auto* vorbis = As<VorbisComment>(block);
    return vorbis != nullptr && ApplyToCommentBlock(*vorbis, edits, changed);
  }
  if (!SetsAnyField(edits.FieldEdits()) && !SetsAnyComment(edits.CommentOps())) return true;
  BlockPtr fresh(new VorbisComment);
  bool filled = false;
  auto* vorbis = As<VorbisComment>(fresh);
  if (!ApplyToCommentBlock(*vorbis, edits, filled)) return false;
  if (!AppendMetadataBlock(chain, fresh)) return false;
  changed = true;
  return true;
}

bool ApplyCoverEdit(Chain& chain, CoverEdit edit, const CoverBytes& cover, bool& changed,
                    PictureLoans& loans, DeferredPictureData& deferred) {
  switch (edit) {
    case CoverEdit::kSet:
      return SyncCoverBlock(chain, cover, changed, loans, deferred);
    case CoverEdit::kCleared: {
      // Every front cover goes: a file with two must not show the second as its cover.
      bool walked = false;
      if (RemoveFrontCovers(chain, &walked)) changed = true;
      return walked;
    }
    case CoverEdit::kNone:
      break;
  }
  return true;
}

// Padding a rewrite leaves for later edits: 1 KiB and a thousandth of the file, and room for
// four more edits that grow the metadata as much as this one did, at least 4 KiB and at most
// 1 MiB. A larger padding block that is already there stays as it is.
uint32_t RewritePadding(int64_t fileSize, int64_t growth) {
  constexpr int64_t kLeast = int64_t{4} * 1024, kMost = int64_t{1024} * 1024;
  const int64_t wanted = std::max(1024 + std::max<int64_t>(fileSize, 0) / 1000, 4 * growth);
  return static_cast<uint32_t>(std::min(std::max(wanted, kLeast), kMost));
}

}  // namespace

bool TagFile::Commit() {
  lastFailure_ = Failure();
  lastCommitOutcome_ = TagCommitNothingToWrite;
  if (openTried_ && !fileOpen_) {
    lastChainStatus_ = FLAC__METADATA_CHAIN_STATUS_OK;
    return Fail(TagReasonNoFileOpen);
  }
  if (!Dirty()) return true;
  lastChainStatus_ = FLAC__METADATA_CHAIN_STATUS_OK;
  if (!fileOpen_) return Fail(TagReasonNoFileOpen);
  bool writable = false;
  Failure whyNotWritable;
  std::unique_ptr<FileHandle> file = OpenForCommit(writable, whyNotWritable);
  if (!file) return false;
  FileStatus asRead;
  if (!file->Status(asRead)) return Fail(FailureOf(TagReasonReadError, file->LastError()));
  Chain chain;
  // The host's picture bytes go back before the chain goes, however the commit ends.
  const ReturnLoansOnExit returnLoans(loans_);
  // The metadata region is read once: the chain is read from it, and an in-place write is
  // compared with it.
  RegionSnapshot region(*file, asRead.size);
  if (!region.Load()) return Fail(FailureOf(TagReasonReadError, region.LastError()));
  bool changed = false;
  int64_t lengthAsRead = 0, metadataEnd = 0;
  if (!ApplyEdits(chain, region, changed, lengthAsRead, metadataEnd)) return false;
  if (changed) {
    if (!writable) return Fail(whyNotWritable);
    if (!WriteChain(chain, *file, region, lengthAsRead, metadataEnd, asRead)) return false;
  }
  // The bytes were on disk before the close; a failure to let go of the handle costs nothing.
  file->Close();
  EditsWritten();
  return true;
}

std::unique_ptr<FileHandle> TagFile::OpenForCommit(bool& writable, Failure& whyNotWritable) {
  Failure why;
  writable = true;
  std::unique_ptr<FileHandle> file = files_.Open(absolutePath_, OpenMode::kUpdate, &why);
  if (!file && (why.reason == TagReasonReadOnly || why.reason == TagReasonAccessDenied)) {
    // Edits the file already holds need no writing: a file we may only read is read.
    writable = false;
    whyNotWritable = why;
    file = files_.Open(absolutePath_, OpenMode::kRead, &why);
  }
  if (!file) return Fail(why), nullptr;
  FileStatus status;
  if (!file->Status(status)) return Fail(FailureOf(TagReasonReadError, file->LastError())), nullptr;
  // The path may lead elsewhere by now; we write only the file that was opened.
  if (!(status.identity == identity_)) return Fail(TagReasonFileReplaced), nullptr;
  if (!LockOrFail(*file, true)) return nullptr;
  if (!FindJournalPath(*file)) return nullptr;
  switch (RecoverJournal(files_, journalPath_, *file, writable, why)) {
    case Recovery::kObstacle:
      return Fail(TagReasonJournalObstacle), nullptr;
    case Recovery::kUnreadable:
      return Fail(why), nullptr;
    default:
      break;
  }
  return file;
}

bool TagFile::ApplyEdits(Chain& chain, FileHandle& file, bool& changed, int64_t& lengthAsRead,
                         int64_t& metadataEnd) {
  changed = false;
  if (!chain.is_valid()) return Fail(TagReasonOutOfMemory);
  // Beside the host's new cover, the one it replaces is read only if it may be the same.
  DeferredPictureData deferred(file, edits_.Cover() == CoverEdit::kSet && pictureOps_.empty());
  if (!chain.read(deferred.Handle(), DeferredPictureData::Callbacks(), false)) {
    if (deferred.OutOfMemory()) return Fail(TagReasonOutOfMemory);
    lastChainStatus_ = chain.status();
    if (lastChainStatus_ == FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE) {
      return Fail(TagReasonNotFlac);
    }
    if (lastChainStatus_ == FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR) {
      return Fail(TagReasonOutOfMemory);
    }
    if (file.LastError() != 0 && !file.AtEnd()) {
      return Fail(FailureOf(TagReasonReadError, file.LastError()));
    }
    return Fail(TagReasonDamagedMetadata);
  }
  // Checked as read, before any edit: a block libFLAC salvaged must not be rewritten from what
  // it kept of it, nor a file whose metadata runs past its end be written at all. The read
  // stopped where the metadata ends.
  metadataEnd = file.Tell();
  // Only a picture's bytes stay unread: the checks below measure every other field.
  if (!deferred.Settle(chain)) return Fail(FailureOf(TagReasonReadError, file.LastError()));
  if (!MetadataEndsInFile(chain, metadataEnd, file.Size()) || !BlocksWriteAsDeclared(chain)) {
    return Fail(TagReasonDamagedMetadata);
  }
  lengthAsRead = MetadataLength(chain);
  // The chain held up as read, and the edits are ones libFLAC takes: what fails now is one
  // of libFLAC's allocations.
  // Picture bytes are promised to their blocks and lent only once no edit can drop them.
  loans_.ReturnAll();
  if (!ApplyCommentEdits(chain, edits_, changed) ||
      !ApplyPictureOps(chain, pictureOps_, changed, loans_) ||
      !ApplyCoverEdit(chain, edits_.Cover(), hostCover_, changed, loans_, deferred)) {
    return Fail(TagReasonOutOfMemory);
  }
  // What is still unread is written as it stands.
  if (!deferred.FillAll(chain)) return Fail(FailureOf(TagReasonReadError, file.LastError()));
  loans_.LendAll(chain);
  return true;
}

bool TagFile::WriteChain(Chain& chain, FileHandle& file, FileHandle& region, int64_t lengthAsRead,
                         int64_t metadataEnd, const FileStatus& asRead) {
  // And checked again as edited: whatever went wrong in the edits is refused, not written.
  if (!BlocksWriteAsDeclared(chain)) return Fail(TagReasonDamagedMetadata);
  const int64_t growth = MetadataLength(chain) - lengthAsRead;
  // The first block follows "fLaC", which follows whatever comes before the stream.
  const int64_t marker = metadataEnd - lengthAsRead - 4;
  // The padding goes beside the comment block, sized so that the metadata keeps its length;
  // where the blocks no longer fit, the whole file is rewritten anyway, and gets room there for
  // the next edits.
  bool inPlace = false;
  if (!LayOutPadding(chain, lengthAsRead, RewritePadding(asRead.size, growth), inPlace)) {
    return Fail(TagReasonOutOfMemory);
  }
  // libFLAC decides by the same length; should it not agree, the chain is not written.
  if (chain.check_if_tempfile_needed(false) == inPlace) return Fail(TagReasonUnexpected);
  Failure why;
  std::unique_ptr<JournalWriter> journal = JournalWriter::Start(
      files_, journalPath_,
      inPlace ? JournalWriter::Content::kRegion : JournalWriter::Content::kWholeFile, region, why);
  if (!journal) return Fail(why);
  // A rewrite copies the audio from the file itself, from where the metadata ends.
  if (!inPlace && !file.Seek(metadataEnd, SEEK_SET)) {
    return Fail(FailureOf(TagReasonReadError, file.LastError()));
  }
  const FLAC__IOCallbacks callbacks = WriteCallbackSet();
  const bool written = inPlace
                           ? chain.write(false, &journal->Payload(), callbacks)
                           : chain.write(false, &file, callbacks, &journal->Payload(), callbacks);
  if (!written) {
    lastChainStatus_ = chain.status();
    if (lastChainStatus_ == FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR) {
      return Fail(TagReasonOutOfMemory);
    }
    if (lastChainStatus_ == FLAC__METADATA_CHAIN_STATUS_READ_ERROR ||
        lastChainStatus_ == FLAC__METADATA_CHAIN_STATUS_SEEK_ERROR) {
      return Fail(FailureOf(TagReasonReadError, file.LastError()));
    }
    return Fail(journal->PayloadFailure());
  }
  if (!journal->Seal(file, asRead, marker, why)) return Fail(why);
  // Another program writing the file without our lock would have its bytes mixed with ours.
  FileStatus now;
  if (!file.Status(now)) return Fail(FailureOf(TagReasonReadError, file.LastError()));
  if (now.size != asRead.size || now.modified != asRead.modified) {
    return Fail(TagReasonStillBeingWritten);
  }
  if (!journal->Apply(file, why)) return Fail(why);
  lastCommitOutcome_ = inPlace ? TagCommitInPlace : TagCommitRewritten;
  return true;
}

void TagFile::EditsWritten() {
  // Copied before anything changes: an allocation that fails leaves the edits recorded.
  CommentList comments = AllComments();
  PictureList loaded = pictures_;
  if (edits_.Cover() == CoverEdit::kSet) {
    loadedCover_ = std::move(hostCover_);
    ReleaseCover(hostCover_);
  } else if (edits_.Cover() == CoverEdit::kCleared) {
    ReleaseCover(loadedCover_);
  }
  loadedCoverLetGo_ = false;
  // What reads saw is what the file holds now; the first front cover's bytes become the
  // loaded cover again, wherever they were held.
  const size_t front = FirstOfType(loaded, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER);
  CoverBytes* frontBytes = front < loaded.size() ? loaded[front].bytes.get() : nullptr;
  if (frontBytes == &hostCover_) frontBytes = &loadedCover_;
  if (frontBytes == nullptr) {
    ReleaseCover(loadedCover_);
  } else if (frontBytes != &loadedCover_) {
    loadedCover_ = std::move(*frontBytes);
  }
  if (frontBytes != nullptr) {
    loaded[front].bytes = BorrowedBytes(loadedCover_);
    pictures_[front].bytes = loaded[front].bytes;
  }
  edits_.Clear();
  pictureOps_.clear();
  loadedComments_ = std::move(comments);
  loadedPictures_ = std::move(loaded);
}
