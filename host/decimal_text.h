// Whole numbers written in decimal on the command line.
#pragma once

#include <cstdint>
#include <string>

// Digits only, no sign and no spaces; leading zeros are allowed. False for empty text, any
// other character, or a value above `largest`.
bool ParseDecimal(const std::string& text, uint64_t largest, uint64_t& value);
