// A file's tags as text: one NAME=VALUE line per tag, in UTF-8, as metaflac's
// --export-tags-to writes them and --import-tags-from reads them.
#pragma once

#include <string>
#include <vector>

#include "host/tag_change.h"

struct TagLine {
  std::string name;   // as the tag table spells it
  std::string value;  // UTF-8; a number in decimal
};

// The lines, each ended by "\n". False with the reason when a value holds a line break,
// which a line cannot carry.
bool FormatTagLines(const std::vector<TagLine>& tags, std::string& text, std::string& reason);

// The changes that give each tag of the text its value. Empty lines are passed over, a
// UTF-8 byte order mark and a carriage return before each line break are allowed. False
// with the reason (naming the line) for a line without "=", an unknown tag, a value the
// tag cannot take, or a tag given twice: a tag holds one value here.
bool ParseTagLines(const std::string& text, std::vector<TagChange>& changes, std::string& reason);
