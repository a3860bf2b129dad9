/*
 * Parses decimal text either strictly, where one bad character or an out-of-range value refuses
 * the whole text and leaves the output untouched, or leniently, where leading digits are taken and
 * large values saturate. The signed forms gather an unsigned magnitude first and apply the sign
 * last.
 */
#include "core/decimal.h"

#include <limits>

namespace {

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// The magnitude stops growing at 2^63, one past the positive limit, so it never wraps and
// still reaches the negative limit exactly.
constexpr uint64_t kMagnitudeCap = uint64_t{1} << 63;

int64_t Signed(uint64_t magnitude, bool negative) {
  if (negative) {
    // Positive 2^63 does not fit int64_t, so this limit is returned directly and not by negating.
    if (magnitude >= kMagnitudeCap) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(magnitude);
  }
  if (magnitude >= kMagnitudeCap) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(magnitude);
}

}  // namespace

bool ParseDecimal(const std::string& text, uint64_t largest, uint64_t& value) {
  if (text.empty()) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
    // With largest 255, "256" stops at the 6, since 25 exceeds (255 - 6) / 10 = 24; "255" passes
    // because 25 does not exceed 25.
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checked before the step, so that no digit makes the number wrap.
    if (digit > largest || number > (largest - digit) / 10) return false;
    number = number * 10 + digit;
  }
  value = number;
  return true;
}

bool ParseSignedDecimal(const std::string& text, int64_t smallest, int64_t largest,
                        int64_t& value) {
  const bool hasSign = !text.empty() && (text[0] == '-' || text[0] == '+');
  const bool negative = hasSign && text[0] == '-';
  uint64_t magnitude = 0;
  // A lone sign leaves empty text and a second sign is no digit, so ParseDecimal refuses both.
  if (!ParseDecimal(text.substr(hasSign ? 1 : 0), kMagnitudeCap, magnitude)) return false;
  // Signed would turn +2^63 into 2^63 - 1, so it is refused before that.
  if (!negative && magnitude == kMagnitudeCap) return false;
  const int64_t number = Signed(magnitude, negative);
  if (number < smallest || number > largest) return false;
  value = number;
  return true;
}

int64_t ParseDecimalInteger(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && IsAsciiSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  uint64_t magnitude = 0;
  for (; at < text.size() && IsAsciiDigit(text[at]); ++at) {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    // Once at the cap the magnitude stays there, whatever digits follow.
    magnitude = (magnitude > (kMagnitudeCap - digit) / 10) ? kMagnitudeCap : magnitude * 10 + digit;
  }
  return Signed(magnitude, negative);
}
