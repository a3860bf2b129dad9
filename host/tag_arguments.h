// How a tag given on the command line (a name in any letter case, COVER, or a numeric
// identifier) is resolved against the tag table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/tag_table.h"

// What a change works on: one of the host's tags through ITagHandler, or through the
// plug-in's ITagMetadata the comments of one name, every comment, or the pictures of a type.
enum class TagTarget { kHostTag, kComments, kAllComments, kPictures };

struct TagRef {
  TagId id = 0;
  std::string name;  // the known name, the identifier in decimal, or the comment name as given
  TagClass tagClass = TagClass::kText;
  bool known = false;  // false for a numeric identifier that has no name here
  TagTarget target = TagTarget::kHostTag;
  uint32_t pictureType = 0;  // kPictures
};

// Resolves a tag argument. False for a name that is not known and is not a decimal
// identifier. Unknown identifiers resolve as text tags and are left to the plug-in to judge.
bool ResolveTag(const std::string& text, TagRef& out);

// True when `text` could be meant as a tag: letters, digits and underscores only.
bool LooksLikeTagName(const std::string& text);

// True for a name a Vorbis comment may have: 1 byte or more from 0x20 to 0x7D, no '='.
bool IsCommentName(const std::string& text);

// The comments of `name` (spelt as given) as the target of a change.
TagRef CommentsRef(const std::string& name);

// Whether two references are to the same thing: the same host tag, comment name (in any
// letter case), picture type, or every comment.
bool SameTarget(const TagRef& a, const TagRef& b);
