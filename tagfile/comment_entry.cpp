#include "tagfile/comment_entry.h"

#include <FLAC/format.h>

#include <algorithm>
#include <cstddef>
#include <new>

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

void ThrowIfCopyFailed(const VorbisComment& block, uint32_t index,
                       const VorbisComment::Entry& comment) {
  if (IsLegalComment(comment)) return;
  const ::FLAC__StreamMetadata& raw = *static_cast<const ::FLAC__StreamMetadata*>(block);
  if (index >= raw.data.vorbis_comment.num_comments) return;
  const ::FLAC__StreamMetadata_VorbisComment_Entry& held = raw.data.vorbis_comment.comments[index];
  if (FLAC__format_vorbiscomment_entry_is_legal(held.entry, held.length)) throw std::bad_alloc();
}

std::string CommentName(const VorbisComment::Entry& comment) {
  if (!IsLegalComment(comment)) return std::string();
  return TextUpToNul(comment.get_field_name(), comment.get_field_name_length());
}

std::string CommentValue(const VorbisComment::Entry& comment) {
  if (!IsLegalComment(comment)) return std::string();
  return TextUpToNul(comment.get_field_value(), comment.get_field_value_length());
}
