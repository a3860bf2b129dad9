// A file's comments as text: one NAME=VALUE line per comment, in UTF-8, as metaflac's
// --export-tags-to writes them and --import-tags-from reads them.
#pragma once

#include <string>
#include <vector>

#include "host/tag_change.h"

struct TagLine {
  std::string name;   // as the file spells it, or as the tag table does
  std::string value;  // UTF-8; a number in decimal
};

// The lines, each ended by "\n". False with the reason when a value holds a line break,
// which a line cannot carry.
bool FormatTagLines(const std::vector<TagLine>& tags, std::string& text, std::string& reason);

// The lines of a text in order, repeats included. Empty lines are passed over, a UTF-8 byte
// order mark and a carriage return before each line break are allowed. False with the reason
// (naming the line) for a line without "=", a name no comment can have, a value that is not
// UTF-8, or DURATION, which comes from the audio.
bool ParseTagLines(const std::string& text, std::vector<TagLine>& lines, std::string& reason);

// The changes that give each name of the lines the lines' values: the first run of lines of a
// name takes the place of the name's first comment, each later line of it is appended, so that
// a file without comments ends up with exactly the lines, in their order and spelling. With
// `clear`, every comment goes first: the file then holds the lines and nothing else.
std::vector<TagChange> ImportChanges(const std::vector<TagLine>& lines, bool clear);
