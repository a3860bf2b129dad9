// Reading one libFLAC comment entry: whether libFLAC accepted it, and its field name and value
// as text. The load and the merge read the file's comments the same way.
#pragma once

#include <FLAC++/metadata.h>

#include <cstdint>
#include <string>

// False for a comment that libFLAC did not accept as legal: such an entry carries no field name
// and no value, and libFLAC++'s accessors must not be asked for them.
bool IsLegalComment(const FLAC::Metadata::VorbisComment::Entry& comment);

// For `comment`, just taken from comment `index` of `block`: throws std::bad_alloc when it came
// out without name and value although libFLAC holds a legal comment there, so that a copy
// that ran out of memory is never taken for an illegal comment and passed over.
void ThrowIfCopyFailed(const FLAC::Metadata::VorbisComment& block, uint32_t index,
                       const FLAC::Metadata::VorbisComment::Entry& comment);

// Comment `index` of `block` read where libFLAC holds it, without an entry copy: false for a
// comment libFLAC does not accept as legal; else its name and value, each up to a NUL byte.
// `value` may be null when only the name is wanted.
bool ReadHeldComment(const FLAC::Metadata::VorbisComment& block, uint32_t index, std::string& name,
                     std::string* value);

// The field value up to its first NUL byte; empty for an illegal comment.
std::string CommentValue(const FLAC::Metadata::VorbisComment::Entry& comment);
