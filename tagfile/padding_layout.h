// Where a commit puts the padding: gathered into one PADDING block right after the first
// VORBIS_COMMENT block (after the last block when there is none), every other block kept in
// its order. The comment block is what edits grow and shrink most; with its padding beside it
// a change of its length moves only the padding's header, never a picture behind it.
#pragma once

#include <FLAC++/metadata.h>

#include <cstdint>

// Lays the chain's padding out beside the comment block, sized so that the metadata keeps
// `lengthAsRead` bytes, and returns true in `fits`. When the blocks without padding no longer
// fit those bytes, the padding gets `room` bytes (or what it had, if more) and `fits` is false:
// the file is then rewritten. False when libFLAC could not change the chain (an allocation).
bool LayOutPadding(FLAC::Metadata::Chain& chain, int64_t lengthAsRead, uint32_t room, bool& fits);
