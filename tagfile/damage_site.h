// Where a FLAC file's metadata is damaged, for the reason a failed load gives: the first block
// whose header or declared length runs past the end of the file, else the block in which
// libFLAC's read stopped.
#pragma once

#include <cstdint>

#include "core/failure.h"
#include "platform/file_system.h"

// Fills `failure.block` (0 for STREAMINFO) and `failure.offset`: the offset of the block's
// header when a block of `file`, `size` bytes long, runs past its end; else the block that
// holds `stoppedAt`, where the read gave up, and that offset (or the block's last byte, when
// the read gave up right after it). Leaves them as they are when neither is found. Moves the
// file's position.
void LocateDamage(FileHandle& file, int64_t size, int64_t stoppedAt, Failure& failure);
