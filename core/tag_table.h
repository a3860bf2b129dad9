// The tag table: which Vorbis comment field each host tag identifier stands for, how its value
// travels, and the names the command-line host knows the tags by.
#pragma once

#include <string>
#include <vector>

#include "tessary_values.h"

enum class TagClass { kUnsupported, kText, kInteger, kDuration, kCover, kAlias };

// The comment field name of `id`, or empty when it has none (the cover has none).
std::string FieldNameForTag(TagId id);

TagClass ClassOfTag(TagId id);

// Highest identifier that may be read or written with a value; the aliases above it only
// remove.
constexpr TagId kLastValueTag = 16;

struct TagInfo {
  TagId id;
  const char* name;  // the field name; "COVER" for the cover
  TagClass tagClass;
};

// Every tag that carries a value, in identifier order, the cover last: the order in which
// the host lists them.
const std::vector<TagInfo>& KnownTags();
