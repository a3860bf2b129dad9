// The callbacks are thin: libFLAC wants stdio semantics, and the engine owns every stream,
// so nothing here closes one.
#include "tagfile/stdio_callbacks.h"

#include <limits>

namespace {

size_t StdioWrite(const void* buffer, size_t size, size_t count, FLAC__IOHandle handle) {
  return std::fwrite(buffer, size, count, static_cast<FILE*>(handle));
}

int StdioSeek(FLAC__IOHandle handle, FLAC__int64 offset, int origin) {
  // Where long is 32 bits, a larger offset would wrap to another position and a write would
  // land there; refusing the seek makes libFLAC fail instead.
  if (offset > std::numeric_limits<long>::max() || offset < std::numeric_limits<long>::min()) {
    return -1;
  }
  return std::fseek(static_cast<FILE*>(handle), static_cast<long>(offset), origin);
}

FLAC__int64 StdioTell(FLAC__IOHandle handle) {
  return static_cast<FLAC__int64>(std::ftell(static_cast<FILE*>(handle)));
}

int StdioEof(FLAC__IOHandle handle) {
  return std::feof(static_cast<FILE*>(handle));
}

// fread matches the read slot except that its handle is a FILE* rather than a void*; the
// detour through a plain function pointer type keeps the compiler from warning about that.
FLAC__IOCallback_Read FreadCallback() {
  return reinterpret_cast<FLAC__IOCallback_Read>(reinterpret_cast<void (*)()>(&std::fread));
}

}  // namespace

FLAC__IOCallbacks ReadCallbackSet() {
  FLAC__IOCallbacks callbacks{};
  callbacks.read = FreadCallback();
  callbacks.seek = StdioSeek;
  callbacks.tell = StdioTell;
  return callbacks;
}

FLAC__IOCallbacks WriteCallbackSet() {
  FLAC__IOCallbacks callbacks{};
  callbacks.read = FreadCallback();
  callbacks.write = StdioWrite;
  callbacks.seek = StdioSeek;
  callbacks.eof = StdioEof;
  return callbacks;
}
