#include "tags/comment_merge.h"

#include "tags/comment_entry.h"
#include "tags/comment_store.h"

using FLAC::Metadata::VorbisComment;

namespace {

// A comment that libFLAC did not accept, or one with an empty name, matches no stored name.
bool HasLegalName(const VorbisComment::Entry& comment) {
  return IsLegalComment(comment) && comment.get_field_name_length() != 0;
}

bool HasFieldName(const VorbisComment::Entry& comment, const std::string& name) {
  return HasLegalName(comment) && SameFieldName(CommentName(comment), name);
}

// Index of the first comment named like `name`, or the number of comments when none is.
uint32_t FirstCommentNamed(const VorbisComment& block, const std::string& name) {
  const uint32_t count = block.get_num_comments();
  for (uint32_t i = 0; i < count; ++i) {
    if (HasFieldName(block.get_comment(i), name)) return i;
  }
  return count;
}

}  // namespace

VorbisComment::Entry FindOrAppendComment(VorbisComment& block, const std::string& name) {
  const uint32_t found = FirstCommentNamed(block, name);
  if (found < block.get_num_comments()) return block.get_comment(found);
  VorbisComment::Entry appended;
  // libFLAC refuses an illegal name and then an append of the refused entry; the caller
  // sees an entry without a name and leaves the block alone.
  appended.set_field_name(name.c_str());
  if (HasLegalName(appended)) block.append_comment(appended);
  return appended;
}

void ReplaceComment(VorbisComment& block, const VorbisComment::Entry& comment) {
  if (!HasLegalName(comment)) return;
  const uint32_t found = FirstCommentNamed(block, CommentName(comment));
  if (found < block.get_num_comments()) block.set_comment(found, comment);
}

bool MergeStoreEntry(VorbisComment& block, const std::string& name, const std::string& value) {
  VorbisComment::Entry comment = FindOrAppendComment(block, name);
  if (!HasLegalName(comment)) return false;
  if (CommentValue(comment) == value) return false;
  // A value libFLAC refuses leaves the comment as it was, so the block has not changed.
  if (!comment.set_field_value(value.c_str())) return false;
  ReplaceComment(block, comment);
  return true;
}
