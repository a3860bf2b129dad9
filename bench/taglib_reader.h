// TagLib doing the work of the plug-in's host loop: every field behind the plug-in's value
// tags (text as UTF-16, numbers as integers), the duration and the front cover, into buffers
// kept across files; and a field set and saved.
#pragma once

#include <string>

#include "bench/read_totals.h"

// False when TagLib could not read the file.
bool ReadWithTaglib(const std::string& path, HostBuffers& buffers, ReadTotals& totals);

// Gives FIELD the one value VALUE (UTF-8) and saves; false when the file could not be read or
// saved.
bool SetWithTaglib(const std::string& path, const char* field, const std::string& value);
