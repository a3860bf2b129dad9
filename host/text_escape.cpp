#include "host/text_escape.h"

#include <cstdio>

#include "core/unicode.h"

namespace {

// The escape for one byte, or empty when it stands as it is. A JSON string also escapes
// its delimiters and spells the other control characters \u00XX; a listing uses \xXX.
std::string EscapeFor(char c, bool json) {
  const unsigned char byte = static_cast<unsigned char>(c);
  if (json && (c == '"' || c == '\\')) return std::string("\\") + c;
  if (c == '\n') return "\\n";
  if (c == '\t') return "\\t";
  if (c == '\r') return "\\r";
  if (byte >= 0x20 && byte != 0x7F) return std::string();
  char escape[8];
  std::snprintf(escape, sizeof escape, json ? "\\u%04x" : "\\x%02x", byte);
  return escape;
}

std::string Escaped(const std::string& text, bool json) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const std::string escape = EscapeFor(c, json);
    if (escape.empty()) {
      out += c;
    } else {
      out += escape;
    }
  }
  return out;
}

}  // namespace

std::string EscapedForJson(const std::string& text) {
  // Each byte of an ill-formed sequence becomes the lone surrogate U+DC00 + byte, as
  // Python's surrogateescape spells it, so that a script gets the very bytes back.
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const Utf8Character character = Utf8CharacterAt(text, at);
    if (character.wellFormed) {
      out += Escaped(text.substr(at, character.length), true);
      at += character.length;
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\udc%02x", static_cast<unsigned char>(text[at]));
    out += escape;
    ++at;
  }
  return out;
}

std::string EscapedForLine(const std::string& text) {
  return Escaped(text, false);
}
