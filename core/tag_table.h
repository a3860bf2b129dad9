// The tag table: which Vorbis comment field each host tag identifier stands for, how its value
// travels, and the names the command-line host knows the tags by. A new tag is one row of the
// table (core/tag_table.cpp) and its constant in tessary_values.h; everything else reads it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tessary_values.h"

enum class TagClass { kUnsupported, kText, kInteger, kDuration, kCover, kAlias };

struct TagInfo {
  TagId id;
  const char* name;  // the field name; "COVER" for the cover
  TagClass tagClass;
};

// Every row of the table in identifier order, the aliases (which only remove the field they
// name) included. An identifier without a row names no tag.
const std::vector<TagInfo>& TagRows();

// The comment field name of `id`, or empty when it has none (the cover has none).
std::string FieldNameForTag(TagId id);

TagClass ClassOfTag(TagId id);

// Whether a tag of this class carries a value that can be read (text, number, duration, cover).
bool CarriesValue(TagClass tagClass);

// The highest identifier that carries a value, as the table has it.
extern const TagId kLastValueTag;

// Bounds the table is checked against when it compiles, so that a reader can keep the tags'
// values in fixed slots: at most this many distinct field names, each shorter than
// kFieldNameLimit bytes.
constexpr size_t kMostFieldNames = 16;
constexpr size_t kFieldNameLimit = 32;

// Every tag that carries a value, in identifier order, the cover last: the order in which
// the host lists them.
const std::vector<TagInfo>& KnownTags();
