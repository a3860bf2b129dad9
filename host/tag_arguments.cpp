#include "host/tag_arguments.h"

#include <cctype>
#include <cstdint>

#include "core/decimal.h"

namespace {

std::string UpperCase(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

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

bool ResolveTag(const std::string& text, TagRef& out) {
  const std::string upper = UpperCase(text);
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
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}
