// Whole numbers written in decimal: in comment values, on the command line and in the
// settings of the registration stand-in. Our own code, so that the limits hold the same way
// on every system and under every C runtime.
#pragma once

#include <cstdint>
#include <string>

// Digits only, no sign and no spaces; leading zeros are allowed. False for empty text, any
// other character, or a value above `largest`.
bool ParseDecimal(const std::string& text, uint64_t largest, uint64_t& value);

// An optional '-' or '+', then digits only. False for anything else or a value outside
// [smallest, largest].
bool ParseSignedDecimal(const std::string& text, int64_t smallest, int64_t largest, int64_t& value);

// The leading decimal integer of `text` (white space, sign, digits; the rest ignored),
// saturated at the signed 64-bit limits; 0 when no digit leads.
int64_t ParseDecimalInteger(const std::string& text);
