// How a tag given on the command line (a name in any letter case, COVER, or a numeric
// identifier) is resolved against the tag table.
#pragma once

#include <string>
#include <vector>

#include "core/tag_table.h"

struct TagRef {
  TagId id = 0;
  std::string name;  // the known name, or the identifier in decimal
  TagClass tagClass = TagClass::kText;
  bool known = false;  // false for a numeric identifier that has no name here
};

// Resolves a tag argument. False for a name that is not known and is not a decimal
// identifier. Unknown identifiers resolve as text tags and are left to the plug-in to judge.
bool ResolveTag(const std::string& text, TagRef& out);

// True when `text` could be meant as a tag: letters, digits and underscores only.
bool LooksLikeTagName(const std::string& text);
