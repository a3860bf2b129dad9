// Bringing a chain's front-cover PICTURE block in line with the held cover at commit.
#pragma once

#include <FLAC++/metadata.h>

#include <cstdint>

#include "cover/cover_bytes.h"

// No cover held: the front cover becomes padding and `changed` is set. A held cover that
// sniffs cleanly is written into the front-cover block (or a new one appended) unless the
// block already matches; `changed` is set when the chain was changed.
void SyncCoverBlock(FLAC::Metadata::Chain& chain, const CoverBytes& cover, bool& changed);

// Turns the first front-cover block into PADDING of the same length; true when it did.
bool RemoveFrontCover(FLAC::Metadata::Chain& chain);

// Equal counts, both ranges present, equal bytes.
bool SameBytes(const void* a, uint32_t aCount, const void* b, uint32_t bCount);
