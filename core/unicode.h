// UTF-16 text as the host speaks it, conversion to and from the UTF-8 of Vorbis comments and
// file names, and the checks of UTF-8 that comes from outside. The same code on every system,
// so that both builds read and write the same bytes.
#pragma once

#include <cstddef>
#include <string>

#include "tessary_values.h"  // Utf16Char, as the public interface has it

// A UTF-16 literal from a narrow literal or a macro that expands to one.
#define UTF16_TEXT(s) TESSARY_UTF16(s)

using Utf16String = std::basic_string<Utf16Char>;

// Number of code units before the terminating NUL, like lstrlenW; 0 for a null pointer.
size_t Utf16Length(const Utf16Char* text);

// UTF-8 bytes (no terminator needed) to UTF-16. Each ill-formed sequence becomes U+FFFD,
// as the Windows converter does without flags. Empty input gives an empty result.
Utf16String Utf8ToUtf16(const char* utf8, size_t bytes);

// How many UTF-16 code units Utf8ToUtf16 gives for these bytes, without building them.
size_t Utf16UnitsOfUtf8(const char* utf8, size_t bytes);

// Utf8ToUtf16 written to `out`, which has room for Utf16UnitsOfUtf8 units and need not be
// aligned for them; each unit in the machine's byte order.
void Utf8ToUtf16Into(const char* utf8, size_t bytes, void* out);

// UTF-16 code units to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const Utf16Char* text, size_t units);

// UTF-16 to UTF-8 that refuses unpaired surrogates; used where a lossy result would name
// a different file.
bool Utf16ToUtf8Exact(const Utf16Char* text, size_t units, std::string& out);

// A file name's bytes to the UTF-16 that stands for it at the interface. UTF-8 sequences
// convert as text; each byte that belongs to no well-formed sequence becomes the lone
// surrogate U+DC00 + byte (U+DC80..U+DCFF), as Python's surrogateescape does, so a name in
// another encoding survives the trip. Valid UTF-8 converts as Utf8ToUtf16 does.
Utf16String PathToUtf16(const std::string& bytes);
Utf16String PathToUtf16(const char* bytes, size_t size);

// The reverse of PathToUtf16: false (with `bytes` empty) for UTF-16 that PathToUtf16 never
// gives, namely an unpaired surrogate outside U+DC80..U+DCFF, or escaped bytes that would
// read back as text; each name has exactly one UTF-16 form. An empty input gives true.
bool Utf16ToPath(const Utf16Char* text, size_t units, std::string& bytes);

// The UTF-8 character at byte `at` of `text`: its scalar value and length in bytes, or
// U+FFFD and length 1 where no well-formed sequence starts.
struct Utf8Character {
  char32_t codePoint;
  size_t length;
  bool wellFormed;
};
Utf8Character Utf8CharacterAt(const std::string& text, size_t at);

// True when every byte belongs to a well-formed UTF-8 sequence (no surrogates, nothing
// beyond U+10FFFF, no overlong forms).
bool IsValidUtf8(const std::string& text);

// The text with each byte of an ill-formed sequence replaced by U+FFFD, for output that must
// be UTF-8.
std::string RepairedUtf8(const std::string& text);

// Convenience for literals and tests: UTF-8 text to a UTF-16 string.
inline Utf16String Utf16FromUtf8(const std::string& utf8) {
  return Utf8ToUtf16(utf8.data(), utf8.size());
}
