/*
 * Writes a class identifier as braced hexadecimal text and reads it back, with ParseGuid taking
 * each group of digits at a fixed offset that has to agree with the format string in
 * GuidToRegistryText.
 */
#include "core/guid_text.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr size_t kGuidTextLength = 38;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits starting at `at`.
bool ReadHex(const std::string& text, size_t at, size_t digits, uint32_t& value) {
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return false;
    // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 16 | 15 = 31. Eight
    // digits, the most asked for here, just fill the 32 bits.
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return true;
}

}  // namespace

std::string GuidToRegistryText(REFGUID guid) {
  char text[kGuidTextLength + 1];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// `out` is filled group by group, so after false it may hold some of the new groups; use it only
// on true.
bool ParseGuid(const std::string& text, GUID& out) {
  // The length is tested first: front() and back() need a non-empty string, and the offsets below,
  // up to 36, then lie inside the text.
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return false;
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
  uint32_t part = 0;
  if (!ReadHex(text, 1, 8, part)) return false;
  out.Data1 = part;
  if (!ReadHex(text, 10, 4, part)) return false;
  out.Data2 = static_cast<uint16_t>(part);
  if (!ReadHex(text, 15, 4, part)) return false;
  out.Data3 = static_cast<uint16_t>(part);
  // The last eight bytes: two before the fourth hyphen, six after it.
  const size_t starts[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, starts[i], 2, part)) return false;
    out.Data4[i] = static_cast<uint8_t>(part);
  }
  return true;
}
