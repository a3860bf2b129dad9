// Applying the host's field edits to a VORBIS_COMMENT block: a set gives the first comment of
// the name its value and deletes the later ones (or appends the name), a removal deletes every
// comment of the name; every other comment stays byte for byte where it is.
#pragma once

#include <FLAC++/metadata.h>

#include <vector>

#include "tags/comment_list.h"
#include "tags/edit_record.h"

// Sets `changed` when the block changed. False when libFLAC refused a comment it was given:
// the block may then be partly edited and must not be written.
bool ApplyFieldEdits(FLAC::Metadata::VorbisComment& block, const EditRecord::Fields& edits,
                     bool& changed);

// Applies the full-access interface's edits, in order, the same way the list reads see is
// edited. Sets `changed` when the block changed; false as for ApplyFieldEdits.
bool ApplyCommentOps(FLAC::Metadata::VorbisComment& block, const std::vector<CommentOp>& ops,
                     bool& changed);

// Whether any edit sets a value, so that a file without a comment block needs one.
bool SetsAnyField(const EditRecord::Fields& edits);
bool SetsAnyComment(const std::vector<CommentOp>& ops);
