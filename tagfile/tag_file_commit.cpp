// A commit applies the recorded edits to the chain as the file holds it now, under the file's
// exclusive lock, so that two writers each apply their edits to the other's result. It first
// finishes any commit of the file that was cut short. When the edits are already in the file,
// it writes nothing and never opens the file for writing. Otherwise it checks that what
// libFLAC will write holds up, journals it (the new metadata region, or the whole new file
// when the metadata no longer fits), and only then writes it into the file. It reports false,
// and keeps the edits, whenever the file could not be brought up to date.
#include <algorithm>
#include <cstdio>

#include "tagfile/chain_check.h"
#include "tagfile/comment_edits.h"
#include "tagfile/cover_sync.h"
#include "tagfile/io_callbacks.h"
#include "tagfile/journal.h"
#include "tagfile/metadata_blocks.h"
#include "tagfile/tag_file.h"

namespace {

using FLAC::Metadata::Chain;
using FLAC::Metadata::VorbisComment;

// The field edits go into the first comment block; a file without one gets a new block at the
// end of the chain when an edit sets a value.
bool ApplyCommentEdits(Chain& chain, const EditRecord::Fields& fields, bool& changed) {
  if (fields.empty()) return true;
  bool walked = false;
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_VORBIS_COMMENT, &walked);
  // A chain that could not be searched may well hold a comment block: a new one would double it.
  if (!walked) return false;
  if (block) {
    auto* vorbis = As<VorbisComment>(block);
    return vorbis != nullptr && vorbis->is_valid() && ApplyFieldEdits(*vorbis, fields, changed);
  }
  if (!SetsAnyField(fields)) return true;
  BlockPtr fresh(new VorbisComment);
  bool filled = false;
  auto* vorbis = As<VorbisComment>(fresh);
  if (!vorbis->is_valid() || !ApplyFieldEdits(*vorbis, fields, filled)) return false;
  if (!AppendMetadataBlock(chain, fresh)) return false;
  changed = true;
  return true;
}

bool ApplyCoverEdit(Chain& chain, CoverEdit edit, const CoverBytes& cover, bool& changed) {
  switch (edit) {
    case CoverEdit::kSet:
      return SyncCoverBlock(chain, cover, changed);
    case CoverEdit::kCleared: {
      bool walked = false;
      if (RemoveFrontCover(chain, &walked)) changed = true;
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

// The chain's padding, gathered at its end, grown to what a rewrite leaves.
bool LeaveRoomForEdits(Chain& chain, int64_t fileSize, int64_t growth) {
  const uint32_t room = RewritePadding(fileSize, growth);
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (!iterator) return false;
  while (iterator->next()) {
  }
  if (iterator->get_block_type() == FLAC__METADATA_TYPE_PADDING) {
    BlockPtr last(iterator->get_block());
    auto* padding = As<FLAC::Metadata::Padding>(last);
    if (padding == nullptr) return false;
    if (padding->get_length() < room) padding->set_length(room);
    return true;
  }
  BlockPtr padding(new FLAC::Metadata::Padding(room));
  return padding->is_valid() && AppendMetadataBlock(chain, padding);
}

}  // namespace

bool TagFile::Commit() {
  if (!Dirty()) return true;
  lastChainStatus_ = FLAC__METADATA_CHAIN_STATUS_OK;
  if (path_.empty()) return false;
  // The handle the chain is read from holds the lock for the whole commit.
  std::unique_ptr<FileHandle> source = files_.Open(path_, OpenMode::kRead);
  if (!source || source->Lock(true) != LockResult::kLocked) return false;
  if (RecoverJournal(files_, path_) == Recovery::kFailed) return false;
  Chain chain;
  bool changed = false;
  int64_t lengthAsRead = 0;
  if (!ApplyEdits(chain, *source, changed, lengthAsRead)) return false;
  if (changed && !WriteChain(chain, *source, lengthAsRead)) return false;
  EditsWritten();
  return true;
}

bool TagFile::Close() {
  return Commit();
}

bool TagFile::ApplyEdits(Chain& chain, FileHandle& source, bool& changed, int64_t& lengthAsRead) {
  changed = false;
  if (!chain.is_valid()) return false;
  if (!chain.read(&source, ReadCallbackSet(), false)) {
    lastChainStatus_ = chain.status();
    return false;
  }
  // Checked as read, before any edit: a block libFLAC salvaged must not be rewritten from what
  // it kept of it, nor a file whose metadata runs past its end be written at all. The read
  // stopped where the metadata ends.
  if (!MetadataEndsInFile(chain, source.Tell(), source.Size()) || !BlocksWriteAsDeclared(chain)) {
    return false;
  }
  lengthAsRead = MetadataLength(chain);
  return ApplyCommentEdits(chain, edits_.FieldEdits(), changed) &&
         ApplyCoverEdit(chain, edits_.Cover(), hostCover_, changed);
}

bool TagFile::WriteChain(Chain& chain, FileHandle& source, int64_t lengthAsRead) {
  // And checked again as edited: whatever went wrong in the edits is refused, not written.
  if (!BlocksWriteAsDeclared(chain)) return false;
  const int64_t growth = MetadataLength(chain) - lengthAsRead;
  chain.merge_padding();
  chain.sort_padding();
  // Opened for writing before anything is journalled: a journal for a file we may not write
  // would only stand in the way.
  std::unique_ptr<FileHandle> target = files_.Open(path_, OpenMode::kUpdate);
  if (!target || !JournalChain(chain, source, *target, growth)) return false;
  // The journal was sealed a moment ago by this very commit.
  const bool applied = ApplyJournal(files_, path_, *target, JournalCheck::kHeader);
  const bool closed = target->Close();
  return applied && closed;
}

bool TagFile::JournalChain(Chain& chain, FileHandle& source, FileHandle& target, int64_t growth) {
  // libFLAC absorbs the change in the padding when it can (use_padding). Where it cannot, the
  // whole file is rewritten anyway, so the new file gets room for the next edits, and that
  // padding is written as it stands.
  bool usePadding = true;
  if (chain.check_if_tempfile_needed(true)) {
    if (!LeaveRoomForEdits(chain, source.Size(), growth)) return false;
    usePadding = false;
  }
  const bool inPlace = !chain.check_if_tempfile_needed(usePadding);
  std::unique_ptr<JournalWriter> journal = JournalWriter::Start(
      files_, path_, target,
      inPlace ? JournalWriter::Content::kRegion : JournalWriter::Content::kWholeFile);
  if (!journal) return false;
  const FLAC__IOCallbacks callbacks = WriteCallbackSet();
  const bool written =
      inPlace ? chain.write(usePadding, &journal->Payload(), callbacks)
              : chain.write(usePadding, &source, callbacks, &journal->Payload(), callbacks);
  if (!written) {
    lastChainStatus_ = chain.status();
    return false;
  }
  return journal->Finish();
}

void TagFile::EditsWritten() {
  if (edits_.Cover() == CoverEdit::kSet) {
    loadedCover_ = std::move(hostCover_);
    loadedCoverLetGo_ = false;
    ReleaseCover(hostCover_);
  } else if (edits_.Cover() == CoverEdit::kCleared) {
    ReleaseCover(loadedCover_);
    loadedCoverLetGo_ = false;
  }
  edits_.Clear();
}
