// Which Vorbis comment field each host tag identifier stands for, and how its value travels.
#pragma once

#include <string>

#include "tessary_values.h"

enum class TagClass { Unsupported, Text, Integer, Duration, Cover, Alias };

// The comment field name of `id`, or empty when it has none (the cover has none).
std::string FieldNameForTag(TagId id);

TagClass ClassOfTag(TagId id);

// Highest identifier that may be read or written with a value; the aliases above it only
// remove.
constexpr TagId kLastValueTag = 16;
