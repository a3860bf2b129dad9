// A commit applies the recorded edits to the chain as the file holds it now. It first reads
// the file without opening it for writing: when the edits are already there, nothing is
// written. Otherwise it reads the chain again under a stream open for update, checks that what
// libFLAC will write holds up, and writes in place when the metadata still fits, else through
// the temporary file. It reports false, and keeps the edits, whenever the file could not be
// brought up to date.
#include <cstdio>

#include "cover/cover_sync.h"
#include "platform/files.h"
#include "tagfile/chain_check.h"
#include "tagfile/comment_edits.h"
#include "tagfile/metadata_blocks.h"
#include "tagfile/stdio_callbacks.h"
#include "tagfile/tag_file.h"
#include "tagfile/temp_file.h"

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

bool WriteInPlace(Chain& chain, FileStream& stream) {
  const bool written = chain.write(true, stream.get(), WriteCallbackSet());
  if (!written) static_cast<void>(chain.status());
  // Buffered bytes reach the file only on close, so its failure is a failed write too.
  const bool closed = std::fclose(stream.release()) == 0;
  return written && closed;
}

}  // namespace

bool TagFile::Commit() {
  if (!Dirty()) return true;
  if (path.empty() || !FinishCopyBack()) return false;
  bool changed = false;
  {
    FileStream stream(OpenFileStream(path.c_str(), "rb"));
    Chain chain;
    if (!stream || !ApplyEdits(chain, stream.get(), changed)) return false;
  }
  if (changed && !WriteEdits()) return false;
  EditsWritten();
  return true;
}

bool TagFile::Close() {
  return Commit();
}

bool TagFile::ApplyEdits(Chain& chain, FILE* stream, bool& changed) {
  changed = false;
  if (!chain.is_valid()) return false;
  if (!chain.read(stream, ReadCallbackSet(), false)) {
    static_cast<void>(chain.status());
    return false;
  }
  return ApplyCommentEdits(chain, edits.FieldEdits(), changed) &&
         ApplyCoverEdit(chain, edits.Cover(), hostCover, changed);
}

bool TagFile::WriteEdits() {
  FileStream stream(OpenFileStream(path.c_str(), "r+b"));
  if (!stream) return false;
  Chain chain;
  bool changed = false;
  if (!ApplyEdits(chain, stream.get(), changed)) return false;
  // Another program may have written the same in the meantime.
  if (!changed) return true;
  // The read stopped where the metadata ends.
  const int64_t metadataEnd = StreamPosition(stream.get());
  if (!MetadataEndsInFile(metadataEnd, StreamSize(stream.get())) || !BlocksWriteAsDeclared(chain)) {
    return false;
  }
  chain.merge_padding();
  chain.sort_padding();
  if (!chain.check_if_tempfile_needed(true)) return WriteInPlace(chain, stream);
  const RewriteResult result = RewriteThroughTempFile(path, chain, stream);
  if (result == RewriteResult::kCopyPending) unfinishedCopy = path;
  return result == RewriteResult::kWritten;
}

void TagFile::EditsWritten() {
  if (edits.Cover() == CoverEdit::kSet) {
    loadedCover = std::move(hostCover);
    ReleaseCover(hostCover);
  } else if (edits.Cover() == CoverEdit::kCleared) {
    ReleaseCover(loadedCover);
  }
  edits.Clear();
}

bool TagFile::FinishCopyBack() {
  if (unfinishedCopy.empty()) return true;
  FileStream none;
  const Utf16String tempPath = TempFilePath(unfinishedCopy);
  // Without the temporary file (someone removed it) there is nothing left to finish.
  if (PathExists(tempPath.c_str()) && !ReplaceFromTempFile(unfinishedCopy, none, tempPath)) {
    return false;
  }
  unfinishedCopy.clear();
  return true;
}
