// Letter case of ASCII only, the same whatever locale the process has set: field names,
// option words and file extensions fold A-Z and a-z, and every other byte (UTF-8's above 0x7F
// included) stays as it is.
#pragma once

#include <string>
#include <string_view>

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiLowercase(std::string_view text);
std::string AsciiUppercase(std::string_view text);

// Whether the two are the same bytes once their ASCII letters are folded.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);
