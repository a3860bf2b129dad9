// File filters as plug-ins state them: one or more patterns separated by semicolons, with
// * for any run of characters and ? for one, matched without regard to ASCII letter case.
#pragma once

#include <string>

// True when `name` (a file name without its folder) matches `pattern`.
bool GlobMatches(const std::string& pattern, const std::string& name);

// True when `name` matches any of the filter's patterns.
bool FilterMatches(const std::string& filter, const std::string& name);
