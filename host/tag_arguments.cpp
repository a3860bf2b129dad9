/*
 * Turns the text of a tag argument into a TagRef and compares such references. ResolveTag tries
 * the host's table by upper-cased name and by number together, then falls back to the bare number.
 * When it returns false, a caller can still test the text with IsCommentName and build a comment
 * target through CommentsRef.
 */
#include "host/tag_arguments.h"

#include <cctype>
#include <cstdint>

#include "core/ascii.h"
#include "core/decimal.h"

namespace {

bool ParseIdentifier(const std::string& text, TagId& id) {
  uint64_t value = 0;
  if (!ParseDecimal(text, UINT32_MAX, value)) return false;
  id = static_cast<TagId>(value);
  return true;
}

TagRef FromInfo(const TagInfo& info) {
  TagRef ref;
  ref.id = info.id;
  ref.name = info.name;
  ref.tagClass = info.tagClass;
  ref.known = true;
  return ref;
}

}  // namespace

// `out` is left untouched on false. An identifier missing from the table gets its decimal form as
// name and keeps `known` false.
bool ResolveTag(const std::string& text, TagRef& out) {
  const std::string upper = AsciiUppercase(text);
  TagId id = 0;
  const bool numeric = ParseIdentifier(text, id);
  for (const TagInfo& info : KnownTags()) {
    if (upper == info.name || (numeric && id == info.id)) {
      out = FromInfo(info);
      return true;
    }
  }
  if (!numeric) return false;
  out = TagRef();
  out.id = id;
  out.name = std::to_string(id);
  return true;
}

bool LooksLikeTagName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    // The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool IsCommentName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7D || c == '=') return false;
  }
  return true;
}

TagRef CommentsRef(const std::string& name) {
  TagRef ref;
  ref.name = name;
  ref.target = TagTarget::kComments;
  return ref;
}

bool SameTarget(const TagRef& a, const TagRef& b) {
  if (a.target != b.target) return false;
  switch (a.target) {
    case TagTarget::kHostTag:
      return a.id == b.id;
    case TagTarget::kComments:
      return EqualIgnoringAsciiCase(a.name, b.name);
    case TagTarget::kPictures:
      return a.pictureType == b.pictureType;
    case TagTarget::kAllComments:
      break;
  }
  return true;
}
