// A commit reads the file afresh, merges the held state into that chain and writes only what
// changed: in place when the metadata still fits, else through the temporary file. It reports
// false, and keeps the changes pending, whenever the file could not be brought up to date.
#include <cstdio>
#include <new>

#include "cover/cover_sync.h"
#include "platform/files.h"
#include "tagfile/metadata_blocks.h"
#include "tagfile/stdio_callbacks.h"
#include "tagfile/tag_file.h"
#include "tagfile/temp_file.h"
#include "tags/comment_merge.h"

namespace {

using FLAC::Metadata::Chain;
using FLAC::Metadata::VorbisComment;

// The file's first comment block, or a new block that is not yet in the chain; null when
// neither can be had.
BlockPtr CommentBlock(Chain& chain, bool& isNew) {
  bool walked = false;
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_VORBIS_COMMENT, &walked);
  // A chain that could not be searched may well hold a comment block: a new one would double it.
  if (!walked) return nullptr;
  isNew = !block;
  if (isNew) block.reset(new (std::nothrow) VorbisComment);
  if (!block || !block->is_valid()) return nullptr;
  return block;
}

// Merges every store entry in key order. False when the store could not be merged (no block
// could be made or appended): the changes then still wait for a later commit.
bool MergeComments(Chain& chain, const CommentStore& comments, bool& changed) {
  bool isNew = false;
  BlockPtr block = CommentBlock(chain, isNew);
  auto* vorbis = As<VorbisComment>(block);
  if (vorbis == nullptr) return false;
  bool merged = false;
  for (const auto& entry : comments) {
    if (MergeStoreEntry(*vorbis, entry.first, entry.second)) merged = true;
  }
  changed = changed || merged;
  // A new block joins the chain only when it carries something; otherwise it is dropped.
  if (!isNew || !merged || comments.Empty()) return true;
  return AppendMetadataBlock(chain, block);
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
  if (!dirty) return true;
  if (path.empty() || !FinishCopyBack()) return false;
  FileStream stream(OpenFileStream(path.c_str(), "r+b"));
  if (!stream || !WriteChanges(stream)) return false;
  dirty = false;
  return true;
}

bool TagFile::Close() {
  return Commit();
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

bool TagFile::WriteChanges(FileStream& stream) {
  Chain chain;
  if (!chain.is_valid()) return false;
  if (!chain.read(stream.get(), ReadCallbackSet(), false)) {
    static_cast<void>(chain.status());
    return false;
  }
  bool changed = false;
  const bool merged = MergeComments(chain, comments, changed);
  // A cover the host never saw must not be replaced or removed.
  const bool synced = !coverKnown || SyncCoverBlock(chain, cover, changed);
  // What could not be merged waits for the next commit, whatever this one writes.
  const bool complete = merged && synced;
  if (!changed) return complete;

  chain.merge_padding();
  chain.sort_padding();
  if (!chain.check_if_tempfile_needed(true)) return WriteInPlace(chain, stream) && complete;
  const RewriteResult result = RewriteThroughTempFile(path, chain, stream);
  if (result == RewriteResult::kCopyPending) unfinishedCopy = path;
  return result == RewriteResult::kWritten && complete;
}
