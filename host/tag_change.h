// One change to a file's tags as the command line asks for it, and how it is handed to the
// plug-in: the host's tags through ITagHandler, every other comment and the pictures through
// ITagMetadata.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/tag_arguments.h"
#include "host/tag_reader.h"
#include "tessary_plugin.h"

struct TagChange {
  enum class Action {
    kSetText,
    kSetNumber,
    kRemove,
    kSetCover,
    kClearCover,
    kSetComments,        // the name's values become `values`
    kAddComment,         // `text` appended as a comment of the name
    kRemoveComments,     // every comment of the name
    kRemoveAllComments,  // every comment of the file
    kSetPicture,         // `bytes` with `text` as description, for `pictureType`
    kRemovePictures,     // every picture of `pictureType`
  };

  Action action = Action::kSetText;
  TagRef tag;
  std::string text;                 // SetText, AddComment: UTF-8; SetPicture: the description
  int64_t number = 0;               // SetNumber: not negative
  std::string bytes;                // SetCover, SetPicture: the image
  std::vector<std::string> values;  // SetComments: UTF-8
  uint32_t pictureType = 0;         // SetPicture, RemovePictures
};

// The reason given for a tag that neither the host nor the plug-in knows.
extern const char kUnknownTagReason[];
// The reason given for a plug-in that offers no ITagMetadata.
extern const char kNoMetadataReason[];

// Builds the change for "TAG=VALUE": a host tag as ITagHandler takes it, any other comment
// name as its comments. False with the reason in the host's words for an unknown tag or a
// name no comment can have, a tag that cannot be set (DURATION, COVER), a value that the tag
// cannot take, or text that is not UTF-8; `detail` then names what was refused.
bool ParseAssignment(const std::string& argument, TagChange& change, std::string& reason,
                     std::string& detail);

// The change that appends "NAME=VALUE" as one more comment of the name.
bool ParseAddition(const std::string& argument, TagChange& change, std::string& reason,
                   std::string& detail);

// The change that removes TAG; COVER clears the cover, any other comment name its comments.
// DURATION, which comes from the audio, cannot be removed.
bool ParseRemoval(const std::string& argument, TagChange& change, std::string& reason,
                  std::string& detail);

// The change that removes every comment; the vendor string and the pictures stay.
TagChange RemoveAllComments();

// The assignments of a command line with the ones of one name, in any letter case, made into
// one change that gives the name all their values in the order given; then the additions
// (ParseAddition), with an assignment of a name they append to made a change of its comments.
std::vector<TagChange> MergeAssignments(const std::vector<TagChange>& assignments,
                                        const std::vector<TagChange>& additions = {});

// True for a change that removes something, which is no failure when it is not there.
bool IsRemoval(const TagChange& change);

// Hands the change to the plug-in. Empty on success, else the reason. Removing a tag that
// is not there is no failure.
std::string ApplyChange(ITagHandler& handler, const TagChange& change);

// What the change works on as the handler has it now: a host tag's reading, or for comments
// and pictures a list reading (see tag_display.h); no value when there is none.
TagReading ReadTarget(ITagHandler& handler, const TagRef& tag);

// The change as the user wrote it, for messages: "TITLE=...", "TRACKNUMBER", "COVER"; for
// a refusal as an unknown tag, only the tag.
std::string DescribeChange(const TagChange& change, const std::string& refusal = "");
