#include "core/journal_name.h"

#include <cstdint>

namespace {

constexpr size_t kNameLimit = 255;
const Utf16Char kSuffix[] = UTF16_TEXT(".metadata_edit");
const Utf16Char kShortPrefix[] = UTF16_TEXT(".tessary-");

bool IsSeparator(Utf16Char unit, NameMeasure measure) {
  return unit == u'/' || (measure == NameMeasure::kUtf16Units && unit == u'\\');
}

size_t LastComponentStart(const Utf16String& path, NameMeasure measure) {
  for (size_t at = path.size(); at > 0; --at) {
    if (IsSeparator(path[at - 1], measure)) return at;
  }
  return 0;
}

size_t MeasuredLength(const Utf16String& name, NameMeasure measure) {
  if (measure == NameMeasure::kUtf16Units) return name.size();
  std::string bytes;
  // A name that has no exact UTF-8 form is measured by its lossy one, which is no shorter.
  if (Utf16ToPath(name.data(), name.size(), bytes)) return bytes.size();
  return Utf16ToUtf8(name.data(), name.size()).size();
}

// FNV-1a over the path's code units: it only has to keep names of one folder apart.
uint64_t PathHash(const Utf16String& path) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (Utf16Char unit : path) {
    hash = (hash ^ (static_cast<uint16_t>(unit) & 0xFF)) * 0x100000001B3ull;
    hash = (hash ^ (static_cast<uint16_t>(unit) >> 8)) * 0x100000001B3ull;
  }
  return hash;
}

}  // namespace

Utf16String JournalPathFor(const Utf16String& canonicalPath, NameMeasure measure) {
  const size_t start = LastComponentStart(canonicalPath, measure);
  Utf16String name = canonicalPath.substr(start) + kSuffix;
  if (MeasuredLength(name, measure) <= kNameLimit) return canonicalPath + kSuffix;
  static const char kDigits[] = "0123456789abcdef";
  Utf16String hex;
  const uint64_t hash = PathHash(canonicalPath);
  for (int shift = 60; shift >= 0; shift -= 4) hex += static_cast<Utf16Char>(kDigits[(hash >> shift) & 0xF]);
  return canonicalPath.substr(0, start) + kShortPrefix + hex + kSuffix;
}
