#include "core/unicode.h"

#include <algorithm>
#include <cstring>

namespace {

void AppendUtf16(Utf16String& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<Utf16Char>(c));
  } else {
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

// Decodes one scalar value at `p`, consuming the longest well-formed prefix. An ill-formed
// sequence gives false and consumes its maximal subpart (at least one byte).
bool DecodeUtf8(const unsigned char*& p, const unsigned char* end, char32_t& c) {
  const unsigned char lead = *p++;
  c = lead;
  if (lead < 0x80) return true;
  int trail;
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
    return false;
  }
  for (int i = 0; i < trail; ++i) {
    if (p == end || *p < low || *p > high) return false;
    c = (c << 6) | (*p++ & 0x3F);
    low = 0x80, high = 0xBF;
  }
  return true;
}

bool IsHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The lone surrogates that stand for the bytes 0x80..0xFF of a name; a byte below 0x80 is
// always ASCII, so it never needs one.
constexpr char32_t kEscapeBase = 0xDC00;
bool IsByteEscape(char32_t u) {
  return u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF;
}

}  // namespace

size_t Utf16Length(const Utf16Char* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Sets `out` to the leading run of ASCII in `from`, which is the same in UTF-8, UTF-16 and a
// path's bytes, with room for the rest; gives the run's length.
template <typename Unit, typename Out>
size_t CopyAsciiRun(const Unit* from, size_t size, Out& out) {
  size_t run = 0;
  while (run < size && from[run] < 0x80) ++run;
  out.reserve(size + (size - run) * 2);
  out.resize(run);
  for (size_t i = 0; i < run; ++i) out[i] = static_cast<typename Out::value_type>(from[i]);
  return run;
}

// Walks UTF-16 scalar values; an unpaired surrogate is reported as such to `emit`.
template <typename Emit>
void ForEachScalar(const Utf16Char* text, size_t units, Emit emit) {
  for (size_t i = 0; i < units; ++i) {
    const char32_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < units && IsLowSurrogate(text[i + 1])) {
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

namespace {

// Walks UTF-8 as Utf8ToUtf16 reads it, giving `emit` each scalar value (U+FFFD for each
// ill-formed sequence).
template <typename Emit>
void ForEachUtf8Scalar(const char* utf8, size_t bytes, Emit emit) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  const unsigned char* end = p + bytes;
  while (p < end) {
    if (*p < 0x80) {
      emit(static_cast<char32_t>(*p++));
      continue;
    }
    char32_t c;
    emit(DecodeUtf8(p, end, c) ? c : kReplacement);
  }
}

}  // namespace

Utf16String Utf8ToUtf16(const char* utf8, size_t bytes) {
  Utf16String out;
  out.reserve(bytes);
  ForEachUtf8Scalar(utf8, bytes, [&](char32_t c) { AppendUtf16(out, c); });
  return out;
}

size_t Utf16UnitsOfUtf8(const char* utf8, size_t bytes) {
  size_t units = 0;
  ForEachUtf8Scalar(utf8, bytes, [&](char32_t c) { units += c < 0x10000 ? 1 : 2; });
  return units;
}

void Utf8ToUtf16Into(const char* utf8, size_t bytes, void* out) {
  unsigned char* at = static_cast<unsigned char*>(out);
  const auto put = [&](char32_t unit) {
    const Utf16Char value = static_cast<Utf16Char>(unit);
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
  };
  ForEachUtf8Scalar(utf8, bytes, [&](char32_t c) {
    if (c < 0x10000) return put(c);
    put(0xD800 + ((c - 0x10000) >> 10));
    put(0xDC00 + ((c - 0x10000) & 0x3FF));
  });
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
    exact = exact && !unpaired;
    AppendUtf8(out, c);
  });
  return exact;
}

Utf16String PathToUtf16(const std::string& bytes) {
  return PathToUtf16(bytes.data(), bytes.size());
}

Utf16String PathToUtf16(const char* bytes, size_t size) {
  Utf16String out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* end = p + size;
  p += CopyAsciiRun(p, size, out);
  while (p < end) {
    const unsigned char* start = p;
    char32_t c;
    if (DecodeUtf8(p, end, c)) {
      AppendUtf16(out, c);
    } else {
      // One escape per byte, not per ill-formed sequence, so that every byte comes back.
      out.push_back(static_cast<Utf16Char>(kEscapeBase + *start));
      p = start + 1;
    }
  }
  return out;
}

bool Utf16ToPath(const Utf16Char* text, size_t units, std::string& bytes) {
  bytes.clear();
  bool escaped = false;
  for (size_t i = CopyAsciiRun(text, units, bytes); i < units; ++i) {
    const char32_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < units && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(bytes, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsByteEscape(u)) {
      bytes.push_back(static_cast<char>(u - kEscapeBase));
      escaped = true;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      bytes.clear();
      return false;
    } else {
      AppendUtf8(bytes, u);
    }
  }
  // Escapes that together spell UTF-8 (U+DCC3 U+DCA9 for "\xC3\xA9") would give a second
  // UTF-16 name for the file that "\u00E9" names. Without escapes the bytes are well-formed
  // UTF-8 of the very scalar values given, which read back as themselves.
  if (!escaped) return true;
  const Utf16String back = PathToUtf16(bytes);
  if (back.size() == units && std::equal(back.begin(), back.end(), text)) return true;
  bytes.clear();
  return false;
}

Utf8Character Utf8CharacterAt(const std::string& text, size_t at) {
  const unsigned char* start = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const unsigned char* p = start;
  char32_t c;
  if (!DecodeUtf8(p, reinterpret_cast<const unsigned char*>(text.data()) + text.size(), c)) {
    return {kReplacement, 1, false};
  }
  return {c, static_cast<size_t>(p - start), true};
}

bool IsValidUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const Utf8Character c = Utf8CharacterAt(text, at);
    if (!c.wellFormed) return false;
    at += c.length;
  }
  return true;
}

std::string RepairedUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Utf8Character c = Utf8CharacterAt(text, at);
    // A byte that starts nothing well-formed is replaced on its own, so that every other
    // byte still counts.
    if (!c.wellFormed) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text, at, c.length);
    }
    at += c.length;
  }
  return out;
}
