/*
 * Carries text between the host's buffers and UTF-8 strings. HostTextOut converts first and leaves
 * the copy and the size report to HostBytesOut. A caller can thus ask for the size with a null
 * buffer, then call again with enough room.
 */
#include "plugin/metadata_text.h"

#include <cstring>

#include "core/unicode.h"

bool HostTextIn(TagTextEncoding encoding, const void* text, std::string& utf8) {
  if (text == nullptr) return false;
  switch (encoding) {
    case TagTextUtf8:
      utf8 = static_cast<const char*>(text);
      return true;
    case TagTextUtf16: {
      const auto* units = static_cast<const Utf16Char*>(text);
      return Utf16ToUtf8Exact(units, Utf16Length(units), utf8);
    }
    default:
      return false;
  }
}

TagResult HostBytesOut(const void* data, uint32_t count, void* buffer, uint32_t* size) {
  if (size == nullptr) return TagResultFailed;
  // Too small a buffer is left untouched and the call still returns TagResultOk, so the caller
  // must compare the returned size with its capacity.
  if (buffer != nullptr && *size >= count && count != 0) std::memcpy(buffer, data, count);
  *size = count;
  return TagResultOk;
}

TagResult HostTextOut(TagTextEncoding encoding, const std::string& utf8, void* buffer,
                      uint32_t* size) {
  if (size == nullptr) return TagResultFailed;
  switch (encoding) {
    case TagTextUtf8:
      return HostBytesOut(utf8.data(), static_cast<uint32_t>(utf8.size()), buffer, size);
    case TagTextUtf16: {
      const Utf16String units = Utf8ToUtf16(utf8.data(), utf8.size());
      return HostBytesOut(units.data(), static_cast<uint32_t>(units.size() * sizeof(Utf16Char)),
                          buffer, size);
    }
    default:
      *size = 0;
      return TagResultUnsupported;
  }
}
