#include "tags/comment_merge.h"

#include <algorithm>

#include "tags/comment_store.h"

using FLAC::Metadata::VorbisComment;

namespace {

// Text of a libFLAC name or value: it comes with a length and is not NUL-terminated, and
// only what precedes a NUL counts.
std::string TextUpToNul(const char* text, uint32_t length) {
  if (text == nullptr) return std::string();
  return std::string(text, std::find(text, text + length, '\0'));
}

// A comment that libFLAC did not accept has no name and matches nothing. Validity comes
// first because libFLAC++'s accessors assume a valid entry.
bool HasLegalName(const VorbisComment::Entry& comment) {
  return comment.is_valid() && comment.get_field_name() != nullptr &&
         comment.get_field_name_length() != 0;
}

bool HasFieldName(const VorbisComment::Entry& comment, const std::string& name) {
  if (!HasLegalName(comment)) return false;
  return SameFieldName(TextUpToNul(comment.get_field_name(), comment.get_field_name_length()),
                       name);
}

std::string FieldValue(const VorbisComment::Entry& comment) {
  return TextUpToNul(comment.get_field_value(), comment.get_field_value_length());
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
  const std::string name = TextUpToNul(comment.get_field_name(), comment.get_field_name_length());
  const uint32_t found = FirstCommentNamed(block, name);
  if (found < block.get_num_comments()) block.set_comment(found, comment);
}

bool MergeStoreEntry(VorbisComment& block, const std::string& name, const std::string& value) {
  VorbisComment::Entry comment = FindOrAppendComment(block, name);
  if (!HasLegalName(comment)) return false;
  if (FieldValue(comment) == value) return false;
  // A value libFLAC refuses leaves the comment as it was, so the block has not changed.
  if (!comment.set_field_value(value.c_str())) return false;
  ReplaceComment(block, comment);
  return true;
}
