#include "tagfile/comment_entry.h"

#include <FLAC/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

using FLAC::Metadata::VorbisComment;

namespace {

// libFLAC hands out names and values with a length, and only what precedes a NUL counts.
std::string TextUpToNul(const char* text, size_t length) {
  if (text == nullptr) return std::string();
  return std::string(text, std::find(text, text + length, '\0'));
}

// The comments as libFLAC holds them in the block.
const ::FLAC__StreamMetadata_VorbisComment& Held(const VorbisComment& block) {
  return static_cast<const ::FLAC__StreamMetadata*>(block)->data.vorbis_comment;
}

}  // namespace

bool ReadHeldComment(const VorbisComment& block, uint32_t index, std::string& name,
                     std::string* value) {
  const ::FLAC__StreamMetadata_VorbisComment& held = Held(block);
  if (index >= held.num_comments) return false;
  const ::FLAC__StreamMetadata_VorbisComment_Entry& entry = held.comments[index];
  // The same test libFLAC++ makes before it lets an entry carry a name and a value.
  if (entry.entry == nullptr ||
      !FLAC__format_vorbiscomment_entry_is_legal(entry.entry, entry.length)) {
    return false;
  }
  const char* text = reinterpret_cast<const char*>(entry.entry);
  const char* equals = static_cast<const char*>(std::memchr(text, '=', entry.length));
  if (equals == nullptr) return false;
  name.assign(text, equals);
  if (value != nullptr) {
    const size_t rest = entry.length - static_cast<size_t>(equals + 1 - text);
    const void* nul = std::memchr(equals + 1, '\0', rest);
    value->assign(equals + 1, nul == nullptr ? rest : static_cast<const char*>(nul) - equals - 1);
  }
  return true;
}

bool IsLegalComment(const VorbisComment::Entry& comment) {
  // Validity first: libFLAC++'s accessors assume a valid entry.
  return comment.is_valid() && comment.get_field_name() != nullptr;
}

void ThrowIfCopyFailed(const VorbisComment& block, uint32_t index,
                       const VorbisComment::Entry& comment) {
  if (IsLegalComment(comment)) return;
  const ::FLAC__StreamMetadata_VorbisComment& comments = Held(block);
  if (index >= comments.num_comments) return;
  const ::FLAC__StreamMetadata_VorbisComment_Entry& held = comments.comments[index];
  if (FLAC__format_vorbiscomment_entry_is_legal(held.entry, held.length)) throw std::bad_alloc();
}

std::string CommentValue(const VorbisComment::Entry& comment) {
  if (!IsLegalComment(comment)) return std::string();
  return TextUpToNul(comment.get_field_value(), comment.get_field_value_length());
}
