// Backslash escapes for text that must stay on one line: in a JSON string, or in a listing
// for people.
#pragma once

#include <string>

// The body of a JSON string (without the quotes): quotes and backslashes escaped, control
// characters as \n, \t, \r or \u00XX, ill-formed UTF-8 replaced by U+FFFD.
std::string EscapedForJson(const std::string& text);

// Control characters as \n, \t, \r or \xXX; everything else as it stands.
std::string EscapedForLine(const std::string& text);
