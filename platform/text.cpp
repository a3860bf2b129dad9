/*
 * Converts between UTF-16 and UTF-8, through the Win32 converters on Windows and through a
 * hand-written decoder and encoder elsewhere. In the hand-written branch both directions pass
 * through single scalar values: DecodeUtf8 feeds AppendUtf16, and ForEachScalar feeds AppendUtf8.
 * The two UTF-16 to UTF-8 functions share that walk and differ in whether the caller learns of an
 * unpaired surrogate. Nothing here keeps state between calls.
 */
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

size_t Utf16Length(const Utf16Char* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

#ifdef _WIN32

Utf16String Utf8ToUtf16(const char* utf8, size_t bytes) {
  // The converter takes its length as an int, so longer input gives an empty string, the same
  // result as empty input or a failed call.
  if (bytes == 0 || bytes > 0x7FFFFFFF) return Utf16String();
  const int length = static_cast<int>(bytes);
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, length, nullptr, 0);
  if (units <= 0) return Utf16String();
  Utf16String out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, length, &out[0], units);
  return out;
}

std::string Utf16ToUtf8(const Utf16Char* text, size_t units) {
  if (units == 0 || units > 0x3FFFFFFF) return std::string();
  const int length = static_cast<int>(units);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
  return out;
}

bool Utf16ToUtf8Exact(const Utf16Char* text, size_t units, std::string& out) {
  if (units > 0x3FFFFFFF) return false;
  out.clear();
  if (units == 0) return true;
  const int length = static_cast<int>(units);
  // With this flag the call returns 0 for an unpaired surrogate, so the sizing pass already
  // refuses it and `out` stays empty.
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                        nullptr, nullptr);
  if (bytes <= 0) return false;
  out.assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, &out[0], bytes, nullptr,
                      nullptr);
  return true;
}

#else

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(Utf16String& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<Utf16Char>(c));
  } else {
    // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give 0xD83D and the low ten, 0x200, give
    // 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<Utf16Char>(0xD800 + (c >> 10)));
    out.push_back(static_cast<Utf16Char>(0xDC00 + (c & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one scalar value at `p`, consuming the longest well-formed prefix; an ill-formed
// sequence consumes its maximal subpart (at least one byte) and gives U+FFFD.
char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end) {
  const unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  int trail;
  char32_t c;
  // Some leads narrow the range of the first trail byte: E0 80 would begin an overlong form, and
  // F4 90 lies above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < trail; ++i) {
    // The offending byte is not consumed, so it starts the next sequence: E2 82 41 gives one
    // U+FFFD and then the letter A.
    if (p == end || *p < low || *p > high) return kReplacement;
    c = (c << 6) | (*p++ & 0x3F);
    low = 0x80, high = 0xBF;
  }
  return c;
}

bool IsHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Walks UTF-16 scalar values; an unpaired surrogate is reported as such to `emit`.
template <typename Emit>
void ForEachScalar(const Utf16Char* text, size_t units, Emit emit) {
  for (size_t i = 0; i < units; ++i) {
    const char32_t u = text[i];
    // The bounds check comes before the look at the next unit, so a high surrogate at the very end
    // counts as unpaired.
    if (IsHighSurrogate(u) && i + 1 < units && IsLowSurrogate(text[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600; the extra increment then skips
      // the low half.
      emit(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00), false);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      emit(kReplacement, true);
    } else {
      emit(u, false);
    }
  }
}

}  // namespace

Utf16String Utf8ToUtf16(const char* utf8, size_t bytes) {
  Utf16String out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  const unsigned char* end = p + bytes;
  while (p < end) AppendUtf16(out, DecodeUtf8(p, end));
  return out;
}

std::string Utf16ToUtf8(const Utf16Char* text, size_t units) {
  std::string out;
  ForEachScalar(text, units, [&](char32_t c, bool) { AppendUtf8(out, c); });
  return out;
}

bool Utf16ToUtf8Exact(const Utf16Char* text, size_t units, std::string& out) {
  bool exact = true;
  out.clear();
  ForEachScalar(text, units, [&](char32_t c, bool unpaired) {
    // After a false return `out` still holds the whole text, with U+FFFD for each unpaired
    // surrogate, whereas the Windows branch leaves it empty.
    exact = exact && !unpaired;
    AppendUtf8(out, c);
  });
  return exact;
}

#endif
