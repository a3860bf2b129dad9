/*
 * Walks text one UTF-8 sequence at a time. SequenceLength judges the bytes at a position, and both
 * public functions advance by its answer: IsValidUtf8 stops at the first 0, while RepairedUtf8
 * substitutes and goes on.
 */
#include "host/utf8_text.h"

#include <cstdint>

namespace {

constexpr char Replacement[] = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `at`, or 0 when the byte there starts none.
size_t SequenceLength(const std::string& text, size_t at) {
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed; this also keeps the loop below within
  // the text.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t byte = static_cast<uint8_t>(text[at + i]);
    const uint8_t min = i == 1 ? low : 0x80, max = i == 1 ? high : 0xBF;
    if (byte < min || byte > max) return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string RepairedUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceLength(text, at);
    if (length == 0) {
      out += Replacement;
      // Skipping one byte keeps a good character after a broken sequence: E2 82 41 gives two
      // replacements, then "A".
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}
