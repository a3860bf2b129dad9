// The callbacks are thin: libFLAC wants stdio semantics, and the engine owns every stream,
// so nothing here closes one.
#include "tagfile/stdio_callbacks.h"

#include "platform/files.h"

namespace {

size_t StdioWrite(const void* buffer, size_t size, size_t count, FLAC__IOHandle handle) {
  return std::fwrite(buffer, size, count, static_cast<FILE*>(handle));
}

// 64-bit positions throughout, so that metadata and audio past 2 GiB are reached on every
// system rather than wrapped to another position.
int StdioSeek(FLAC__IOHandle handle, FLAC__int64 offset, int origin) {
  return SeekStream(static_cast<FILE*>(handle), offset, origin);
}

FLAC__int64 StdioTell(FLAC__IOHandle handle) {
  return StreamPosition(static_cast<FILE*>(handle));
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
