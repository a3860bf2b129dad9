#include "core/journal_name.h"

#include <cstdint>

#include "core/checksum.h"

namespace {

constexpr size_t kNameLimit = 255;
const Utf16Char kSuffix[] = UTF16_TEXT(".metadata_edit");
constexpr size_t kSuffixUnits = sizeof kSuffix / sizeof kSuffix[0] - 1;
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

// Whether the journal's name, the last component of `path` from `start` with the suffix,
// keeps to the limit. A UTF-16 unit never takes more than 3 bytes of UTF-8 (a pair of them
// takes 4), so a short name is measured without being converted.
bool NameFits(const Utf16String& path, size_t start, NameMeasure measure) {
  const size_t units = path.size() - start + kSuffixUnits;
  if (measure == NameMeasure::kUtf16Units) return units <= kNameLimit;
  if (units * 3 <= kNameLimit) return true;
  const Utf16String name = path.substr(start) + kSuffix;
  std::string bytes;
  // A name that has no exact UTF-8 form is measured by its lossy one, which is no shorter.
  if (Utf16ToPath(name.data(), name.size(), bytes)) return bytes.size() <= kNameLimit;
  return Utf16ToUtf8(name.data(), name.size()).size() <= kNameLimit;
}

// FNV-1a over the path's code units, each as its two bytes low first: it only has to keep
// names of one folder apart, but a journal left by an earlier run is found by it.
uint64_t PathHash(const Utf16String& path) {
  uint64_t hash = kFnvOffsetBasis;
  for (Utf16Char unit : path) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(unit & 0xFF),
                              static_cast<uint8_t>(static_cast<uint16_t>(unit) >> 8)};
    hash = Fnv1a(bytes, 2, hash);
  }
  return hash;
}

}  // namespace

Utf16String JournalPathFor(const Utf16String& canonicalPath, NameMeasure measure) {
  const size_t start = LastComponentStart(canonicalPath, measure);
  Utf16String journal;
  if (NameFits(canonicalPath, start, measure)) {
    journal.reserve(canonicalPath.size() + kSuffixUnits);
    journal.append(canonicalPath).append(kSuffix);
    return journal;
  }
  static const char kDigits[] = "0123456789abcdef";
  const uint64_t hash = PathHash(canonicalPath);
  journal.assign(canonicalPath, 0, start).append(kShortPrefix);
  for (int shift = 60; shift >= 0; shift -= 4) {
    journal += static_cast<Utf16Char>(kDigits[(hash >> shift) & 0xF]);
  }
  return journal.append(kSuffix);
}
