// Merging the store back into a VORBIS_COMMENT block: the first comment of each stored name
// changes in place, a missing name is appended, every other comment stays as it was.
#pragma once

#include <FLAC++/metadata.h>

#include <string>

// The first comment named like `name` (letter case aside), or a new empty comment appended
// for it. The result is a copy.
FLAC::Metadata::VorbisComment::Entry FindOrAppendComment(FLAC::Metadata::VorbisComment& block,
                                                         const std::string& name);

// Puts `comment` in place of the first comment with the same field name.
void ReplaceComment(FLAC::Metadata::VorbisComment& block,
                    const FLAC::Metadata::VorbisComment::Entry& comment);

// Merges one store entry; true when it changed the block.
bool MergeStoreEntry(FLAC::Metadata::VorbisComment& block, const std::string& name,
                     const std::string& value);
