// The libFLAC callback records the engine hands to chain reads and writes: over an open
// FileHandle, and over a region recorder that catches an in-place write in memory so that it
// can be journalled before the file is touched.
#pragma once

#include <FLAC/callback.h>

#include <cstdint>
#include <vector>

#include "platform/file_system.h"

// For chain reads: read, seek and tell on a FileHandle*.
FLAC__IOCallbacks ReadCallbackSet();
// For the file a rewrite copies from and the journal it writes into: read, write, seek and eof
// on a FileHandle*.
FLAC__IOCallbacks WriteCallbackSet();

// What an in-place chain write would put into the file: one run of bytes at one offset.
struct RegionRecorder {
  int64_t offset = -1;  // where the first write went; -1 before any
  int64_t position = 0;
  std::vector<uint8_t> bytes;
  bool contiguous = true;  // false once a write landed anywhere but after the last one
};

// For an in-place chain write into a RegionRecorder*: seek and write.
FLAC__IOCallbacks RecorderCallbackSet();
