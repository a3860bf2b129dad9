// Finding and appending metadata blocks in a chain that has been read.
#pragma once

#include <FLAC++/metadata.h>

#include <memory>

using BlockPtr = std::unique_ptr<FLAC::Metadata::Prototype>;

// The first block of `type`; for PICTURE the first whose picture type is 3 (front cover).
// The object refers to the chain's block: valid while the chain holds it, and changes made
// through it change the chain.
BlockPtr FindMetadataBlock(FLAC::Metadata::Chain& chain, FLAC__MetadataType type);

// Inserts `block` after the last block. On success the chain owns it and `block` is empty;
// on failure `block` still owns it.
bool AppendMetadataBlock(FLAC::Metadata::Chain& chain, BlockPtr& block);

// Typed view of a found block, or null when it is of another type.
template <typename Block>
Block* As(const BlockPtr& block) {
  return dynamic_cast<Block*>(block.get());
}
