// Backslash escapes for text that must stay on one line: in a JSON string, or in a listing
// for people.
#pragma once

#include <string>

// The body of a JSON string (without the quotes): quotes and backslashes escaped, control
// characters as \n, \t, \r or \u00XX, and each byte that belongs to no well-formed UTF-8
// sequence as \udcXX (U+DC00 + the byte, as Python's surrogateescape has it), so that a name
// of bytes in another encoding can be turned back into its bytes.
std::string EscapedForJson(const std::string& text);

// Control characters as \n, \t, \r or \xXX; everything else as it stands.
std::string EscapedForLine(const std::string& text);
