// One change to a file's tags as the command line asks for it, and how it is handed to the
// plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "host/tag_arguments.h"
#include "host/tag_reader.h"
#include "tessary_plugin.h"

struct TagChange {
  enum class Action { kSetText, kSetNumber, kRemove, kSetCover, kClearCover };

  Action action = Action::kSetText;
  TagRef tag;
  std::string text;    // SetText: UTF-8
  int64_t number = 0;  // SetNumber: not negative
  std::string bytes;   // SetCover: the image
};

// The reason given for a tag that neither the host nor the plug-in knows.
extern const char kUnknownTagReason[];

// Builds the change for "TAG=VALUE". False with the reason in the host's words for an
// unknown tag, a value that the tag cannot take, or text that is not UTF-8; `detail`
// then names what was refused.
bool ParseAssignment(const std::string& argument, TagChange& change, std::string& reason,
                     std::string& detail);

// The change that removes TAG; COVER clears the cover. DURATION, which comes from the
// audio, cannot be removed.
bool ParseRemoval(const std::string& argument, TagChange& change, std::string& reason,
                  std::string& detail);

// True for a removal of a tag or of the cover.
bool IsRemoval(const TagChange& change);

// Hands the change to the plug-in. Empty on success, else the reason. Removing a tag that
// is not there is no failure.
std::string ApplyChange(ITagHandler& handler, const TagChange& change);

// The change as the user wrote it, for messages: "TITLE=...", "TRACKNUMBER", "COVER"; for
// a refusal as an unknown tag, only the tag.
std::string DescribeChange(const TagChange& change, const std::string& refusal = "");
