#include "tags/comment_entry.h"

#include <algorithm>
#include <cstddef>

using FLAC::Metadata::VorbisComment;

namespace {

// libFLAC hands out names and values with a length, and only what precedes a NUL counts.
std::string TextUpToNul(const char* text, size_t length) {
  if (text == nullptr) return std::string();
  return std::string(text, std::find(text, text + length, '\0'));
}

}  // namespace

bool IsLegalComment(const VorbisComment::Entry& comment) {
  // Validity first: libFLAC++'s accessors assume a valid entry.
  return comment.is_valid() && comment.get_field_name() != nullptr;
}

std::string CommentName(const VorbisComment::Entry& comment) {
  if (!IsLegalComment(comment)) return std::string();
  return TextUpToNul(comment.get_field_name(), comment.get_field_name_length());
}

std::string CommentValue(const VorbisComment::Entry& comment) {
  if (!IsLegalComment(comment)) return std::string();
  return TextUpToNul(comment.get_field_value(), comment.get_field_value_length());
}
