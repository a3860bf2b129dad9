// Finding and appending metadata blocks in a chain that has been read.
#pragma once

#include <FLAC++/metadata.h>

#include <memory>

#include "cover/cover_bytes.h"
#include "cover/picture_list.h"

using BlockPtr = std::unique_ptr<FLAC::Metadata::Prototype>;
using IteratorPtr = std::unique_ptr<FLAC::Metadata::Iterator>;

// An iterator standing on the chain's first block; null when the chain is not valid. Throws
// std::bad_alloc when no iterator can be made.
IteratorPtr IteratorAtFirstBlock(FLAC::Metadata::Chain& chain);

// A PICTURE block of picture type 3: the kind of block a TagFile reads and writes as the
// cover. False for a null block and for every other block.
bool IsFrontCover(const FLAC::Metadata::Prototype* block);

// The first block of `type`; for PICTURE the first whose picture type is 3 (front cover).
// The object refers to the chain's block: valid while the chain holds it, and changes made
// through it change the chain. `walked`, when given, becomes false when the chain could not
// be walked at all; no block then says nothing about what the chain holds.
BlockPtr FindMetadataBlock(FLAC::Metadata::Chain& chain, FLAC__MetadataType type,
                           bool* walked = nullptr);

// Inserts `block` after the last block. On success the chain owns it and `block` is empty;
// on failure `block` still owns it.
bool AppendMetadataBlock(FLAC::Metadata::Chain& chain, BlockPtr& block);

// Bytes the chain's blocks take in the file, headers included.
int64_t MetadataLength(FLAC::Metadata::Chain& chain);

// Moves the picture's data out of its block, which then holds none (so the chain it is in must
// not be written afterwards), into `cover`: the bytes libFLAC read are taken as they are.
void TakePictureData(FLAC::Metadata::Picture& picture, CoverBytes& cover);

// Everything the picture says besides its bytes, as libFLAC holds it.
PictureFacts FactsOf(const FLAC::Metadata::Picture& picture);

// Typed view of a found block, or null when it is of another type.
template <typename Block>
Block* As(const BlockPtr& block) {
  return dynamic_cast<Block*>(block.get());
}
