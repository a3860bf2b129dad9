// The libFLAC callback records a TagFile hands to chain reads and writes, over an open
// FileHandle.
#pragma once

#include <FLAC/callback.h>

#include "platform/file_system.h"

// For chain reads: read, seek and tell on a FileHandle*.
FLAC__IOCallbacks ReadCallbackSet();
// For chain writes, into the journal and (for a rewrite) from the file it copies the audio
// of: read, write, seek and eof on a FileHandle*.
FLAC__IOCallbacks WriteCallbackSet();
