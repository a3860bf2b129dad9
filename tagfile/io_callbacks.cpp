// The callbacks are thin: libFLAC wants stdio semantics, and the TagFile owns every handle, so
// nothing here closes one.
#include "tagfile/io_callbacks.h"

#include <cstdio>

namespace {

FileHandle* File(FLAC__IOHandle handle) {
  // The cast from void* adjusts nothing, so a pointer to a derived handle must be converted to
  // FileHandle* before it is passed as the handle.
  return static_cast<FileHandle*>(handle);
}

size_t HandleRead(void* buffer, size_t size, size_t count, FLAC__IOHandle handle) {
  if (size == 0 || count == 0) return 0;
  // Whole items are counted, as fread does: 10 bytes read at size 4 give 2.
  return File(handle)->Read(buffer, size * count) / size;
}

size_t HandleWrite(const void* buffer, size_t size, size_t count, FLAC__IOHandle handle) {
  // A zero size would divide by zero below.
  if (size == 0 || count == 0) return 0;
  return File(handle)->Write(buffer, size * count) / size;
}

int HandleSeek(FLAC__IOHandle handle, FLAC__int64 offset, int origin) {
  // fseek's convention, where zero means success.
  return File(handle)->Seek(offset, origin) ? 0 : -1;
}

FLAC__int64 HandleTell(FLAC__IOHandle handle) {
  return File(handle)->Tell();
}

int HandleEof(FLAC__IOHandle handle) {
  return File(handle)->AtEnd() ? 1 : 0;
}

}  // namespace

FLAC__IOCallbacks ReadCallbackSet() {
  // The braces null every callback not set here: write, eof and close.
  FLAC__IOCallbacks callbacks{};
  callbacks.read = HandleRead;
  callbacks.seek = HandleSeek;
  callbacks.tell = HandleTell;
  return callbacks;
}

FLAC__IOCallbacks WriteCallbackSet() {
  // Here tell and close stay null.
  FLAC__IOCallbacks callbacks{};
  callbacks.read = HandleRead;
  callbacks.write = HandleWrite;
  callbacks.seek = HandleSeek;
  callbacks.eof = HandleEof;
  return callbacks;
}
