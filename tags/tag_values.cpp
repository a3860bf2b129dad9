#include "tags/tag_values.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/decimal.h"
#include "core/unicode.h"

namespace {

// Values at or above this answer in 8 bytes; the bound itself already needs 8.
constexpr int64_t kFirstEightByteValue = 4294967295LL;

constexpr Utf16Char kReplacementCharacter = 0xFFFD;

void SetKind(TagValueKind* kind, TagValueKind value) {
  if (kind != nullptr) *kind = value;
}

void SetSize(uint32_t* size, uint32_t value) {
  if (size != nullptr) *size = value;
}

// Whether the host's buffer can take `needed` bytes; a missing size pointer offers nothing.
bool BufferHolds(const void* buffer, const uint32_t* size, uint32_t needed) {
  return buffer != nullptr && size != nullptr && *size >= needed;
}

// Both reads set the kind before they look: the stored value, or null with size 0 when it is
// absent or empty.
const std::string* ValueToRead(const std::string* value, TagValueKind valueKind, TagValueKind* kind,
                               uint32_t* size) {
  SetKind(kind, valueKind);
  if (value != nullptr && !value->empty()) return value;
  SetSize(size, 0);
  return nullptr;
}

}  // namespace

TagResult ReadTextValue(const CommentStore& comments, const std::string& name, TagValueKind* kind,
                        void* buffer, uint32_t* size) {
  return ReadTextOf(comments.Find(name), kind, buffer, size);
}

TagResult ReadIntegerValue(const CommentStore& comments, const std::string& name,
                           TagValueKind* kind, void* buffer, uint32_t* size) {
  return ReadIntegerOf(comments.Find(name), kind, buffer, size);
}

TagResult ReadTextOf(const std::string* stored, TagValueKind* kind, void* buffer, uint32_t* size) {
  const std::string* value = ValueToRead(stored, TagValueKindText, kind, size);
  if (value == nullptr) return TagResultNoValue;
  // Converted straight into the host's buffer: the size is counted first, with no copy.
  const size_t units = Utf16UnitsOfUtf8(value->data(), value->size());
  // A value too long to state its size in 32 bits is treated like one that does not convert.
  if (units == 0 || units > std::numeric_limits<uint32_t>::max() / 2) return TagResultNoValue;
  const uint32_t bytes = static_cast<uint32_t>(units * 2);
  if (BufferHolds(buffer, size, bytes)) Utf8ToUtf16Into(value->data(), value->size(), buffer);
  SetSize(size, bytes);
  return TagResultOk;
}

TagResult ReadIntegerOf(const std::string* stored, TagValueKind* kind, void* buffer,
                        uint32_t* size) {
  const std::string* value = ValueToRead(stored, TagValueKindInteger, kind, size);
  if (value == nullptr) return TagResultNoValue;
  const int64_t number = ParseDecimalInteger(*value);
  if (number >= kFirstEightByteValue) {
    if (BufferHolds(buffer, size, 8)) std::memcpy(buffer, &number, 8);
    SetSize(size, 8);
  } else {
    // Negative numbers travel as the low half of their two's-complement form.
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(number));
    if (BufferHolds(buffer, size, 4)) std::memcpy(buffer, &low, 4);
    SetSize(size, 4);
  }
  return TagResultOk;
}

namespace {

// The host's code units up to the first NUL. Copied out first: the host's buffer need not be
// aligned for 16-bit reads.
Utf16String HostText(const void* buffer, uint32_t size) {
  const size_t units = size / 2;
  if (buffer == nullptr || units == 0) return Utf16String();
  Utf16String text(units, 0);
  std::memcpy(&text[0], buffer, units * 2);
  text.resize(std::find(text.begin(), text.end(), Utf16Char(0)) - text.begin());
  return text;
}

// The integer the host passes: 8 bytes signed, or 4 bytes unsigned for sizes 4 to 7.
int64_t HostInteger(const void* buffer, uint32_t size) {
  if (size >= 8) {
    int64_t wide = 0;
    std::memcpy(&wide, buffer, 8);
    return wide;
  }
  uint32_t narrow = 0;
  std::memcpy(&narrow, buffer, 4);
  return narrow;
}

}  // namespace

std::string ToUtf8(const void* buffer, uint32_t size) {
  // A NUL code unit is the only source of a NUL byte in UTF-8, so cutting the code units
  // cuts the result at its first NUL.
  Utf16String text = HostText(buffer, size);
  if (text.empty()) return std::string();
  // libFLAC refuses a comment value holding U+FFFE or U+FFFF, so a text carrying either
  // would never reach the file; it keeps the rest of the text this way.
  for (Utf16Char& unit : text) {
    if (unit == 0xFFFE || unit == 0xFFFF) unit = kReplacementCharacter;
  }
  return Utf16ToUtf8(text.data(), text.size());
}

std::string IntegerValueText(const void* buffer, uint32_t size) {
  if (buffer == nullptr || size < 4) return std::string();
  return std::to_string(HostInteger(buffer, size));
}

bool SameTextValue(const std::string& stored, const void* buffer, uint32_t size) {
  if (ToUtf8(buffer, size) == stored) return true;
  return HostText(buffer, size) == Utf8ToUtf16(stored.data(), stored.size());
}

bool SameIntegerValue(const std::string& stored, const void* buffer, uint32_t size) {
  // An empty value reads as none, so any number written over it is a change.
  if (buffer == nullptr || size < 4 || stored.empty()) return false;
  const int64_t read = ParseDecimalInteger(stored);
  const int64_t written = HostInteger(buffer, size);
  if (written == read) return true;
  // A 4-byte answer is the low half of the number: a host writing those 4 bytes back, as
  // for a negative number, gives the same.
  return size < 8 && read < kFirstEightByteValue &&
         static_cast<uint32_t>(written) == static_cast<uint32_t>(static_cast<uint64_t>(read));
}
