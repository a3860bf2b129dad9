// Checks and repairs of UTF-8 text that comes from outside: arguments and file names.
#pragma once

#include <string>

// True when every byte belongs to a well-formed UTF-8 sequence (no surrogates, nothing
// beyond U+10FFFF, no overlong forms).
bool IsValidUtf8(const std::string& text);

// The text with each ill-formed byte replaced by U+FFFD, for output that must be UTF-8.
std::string RepairedUtf8(const std::string& text);
