// UTF-16 text as the host speaks it, and conversion to and from the UTF-8 of Vorbis comments.
#pragma once

#include <cstddef>
#include <string>

#ifdef _WIN32
typedef wchar_t Utf16Char;
#define TESSARY_UTF16_PASTE(s) L##s
#else
typedef char16_t Utf16Char;
#define TESSARY_UTF16_PASTE(s) u##s
#endif
// A UTF-16 literal from a narrow literal or a macro that expands to one.
#define UTF16_TEXT(s) TESSARY_UTF16_PASTE(s)

using Utf16String = std::basic_string<Utf16Char>;

// Number of code units before the terminating NUL, like lstrlenW; 0 for a null pointer.
size_t Utf16Length(const Utf16Char* text);

// UTF-8 bytes (no terminator needed) to UTF-16. Each ill-formed sequence becomes U+FFFD,
// as the system converter does without flags. Empty input gives an empty result.
Utf16String Utf8ToUtf16(const char* utf8, size_t bytes);

// UTF-16 code units to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const Utf16Char* text, size_t units);

// UTF-16 to UTF-8 that refuses unpaired surrogates; used where a lossy result would name
// a different file.
bool Utf16ToUtf8Exact(const Utf16Char* text, size_t units, std::string& out);

// Convenience for literals and tests: UTF-8 text to a UTF-16 string.
inline Utf16String Utf16FromUtf8(const std::string& utf8) {
  return Utf8ToUtf16(utf8.data(), utf8.size());
}
