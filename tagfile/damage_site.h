// Where a FLAC file's metadata is damaged, for the reason a failed load gives: the first block
// whose header or declared length runs past the end of the file.
#pragma once

#include <cstdint>

#include "core/failure.h"
#include "platform/file_system.h"

// Fills `failure.block` (0 for STREAMINFO) and `failure.offset` (of the block's header) when
// a block of `file`, `size` bytes long, runs past its end; leaves them as they are otherwise.
// Moves the file's position.
void LocateDamage(FileHandle& file, int64_t size, Failure& failure);
