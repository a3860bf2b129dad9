// Tag values as JSON: text as a string, whole numbers as numbers, the duration as "m:ss.mmm",
// the cover as {"size", "type", "width", "height"}, and no value as null.
#pragma once

#include <string>
#include <vector>

#include "host/tag_arguments.h"
#include "host/tag_reader.h"

// A list reading (the values of a comment name, pictures) is an array of strings.
std::string ReadingJson(TagClass tagClass, const TagReading& reading);

// {"size": N, "type": ..., "width": ..., "height": ...} for cover bytes; type, width and
// height are null where the header does not give them.
std::string CoverJson(const std::string& bytes);

// ["...", ...]
std::string JsonArray(const std::vector<std::string>& items);
