#include "host/glob_match.h"

#include "core/ascii.h"

namespace {

// ? takes one byte of the name; names are UTF-8, so a ? over a non-ASCII character may
// take part of it, which no filter in use depends on. Only ASCII letters fold: a byte of a
// UTF-8 name is never folded by the locale into another.
bool CharMatches(char p, char c) {
  return p == '?' || AsciiLower(p) == AsciiLower(c);
}

}  // namespace

// Iterative match with one backtrack point: the latest *, which is all that is ever needed.
bool GlobMatches(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0;
  size_t starAt = std::string::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && CharMatches(pattern[p], name[n])) {
      ++p;
      ++n;
    } else if (starAt != std::string::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool FilterMatches(const std::string& filter, const std::string& name) {
  size_t start = 0;
  for (;;) {
    const size_t end = filter.find(';', start);
    std::string pattern = filter.substr(start, end == std::string::npos ? end : end - start);
    while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    if (!pattern.empty() && GlobMatches(pattern, name)) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}
