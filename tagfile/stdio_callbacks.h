// stdio streams owned by the engine, and the two libFLAC callback records over them.
#pragma once

#include <FLAC/callback.h>

#include <cstdio>
#include <memory>

struct StreamCloser {
  void operator()(FILE* stream) const {
    if (stream) std::fclose(stream);
  }
};
using FileStream = std::unique_ptr<FILE, StreamCloser>;

// For chain reads: read, seek and tell.
FLAC__IOCallbacks ReadCallbackSet();
// For chain writes, in place and through a temporary file: read, write, seek and eof.
FLAC__IOCallbacks WriteCallbackSet();
