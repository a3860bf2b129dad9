// The callbacks are thin: libFLAC wants stdio semantics, and the engine owns every handle, so
// nothing here closes one.
#include "tagfile/io_callbacks.h"

#include <cstdio>

namespace {

FileHandle* File(FLAC__IOHandle handle) {
  return static_cast<FileHandle*>(handle);
}

size_t HandleRead(void* buffer, size_t size, size_t count, FLAC__IOHandle handle) {
  if (size == 0 || count == 0) return 0;
  return File(handle)->Read(buffer, size * count) / size;
}

size_t HandleWrite(const void* buffer, size_t size, size_t count, FLAC__IOHandle handle) {
  if (size == 0 || count == 0) return 0;
  return File(handle)->Write(buffer, size * count) / size;
}

int HandleSeek(FLAC__IOHandle handle, FLAC__int64 offset, int origin) {
  return File(handle)->Seek(offset, origin) ? 0 : -1;
}

FLAC__int64 HandleTell(FLAC__IOHandle handle) {
  return File(handle)->Tell();
}

int HandleEof(FLAC__IOHandle handle) {
  return File(handle)->AtEnd() ? 1 : 0;
}

RegionRecorder* Recorder(FLAC__IOHandle handle) {
  return static_cast<RegionRecorder*>(handle);
}

int RecorderSeek(FLAC__IOHandle handle, FLAC__int64 offset, int origin) {
  RegionRecorder* recorder = Recorder(handle);
  if (origin == SEEK_CUR) offset += recorder->position;
  if (origin == SEEK_END || offset < 0) return -1;
  recorder->position = offset;
  return 0;
}

// Called from inside libFLAC's C code, which no exception may cross: a shortage of memory is
// a failed write, and libFLAC reports it.
size_t RecorderWrite(const void* buffer, size_t size, size_t count,
                     FLAC__IOHandle handle) noexcept {
  RegionRecorder* recorder = Recorder(handle);
  const size_t bytes = size * count;
  if (recorder->offset < 0) recorder->offset = recorder->position;
  const int64_t end = recorder->offset + static_cast<int64_t>(recorder->bytes.size());
  if (recorder->position != end) recorder->contiguous = false;
  const auto* data = static_cast<const uint8_t*>(buffer);
  try {
    recorder->bytes.insert(recorder->bytes.end(), data, data + bytes);
  } catch (...) {
    return 0;
  }
  recorder->position += static_cast<int64_t>(bytes);
  return count;
}

}  // namespace

FLAC__IOCallbacks ReadCallbackSet() {
  FLAC__IOCallbacks callbacks{};
  callbacks.read = HandleRead;
  callbacks.seek = HandleSeek;
  callbacks.tell = HandleTell;
  return callbacks;
}

FLAC__IOCallbacks WriteCallbackSet() {
  FLAC__IOCallbacks callbacks{};
  callbacks.read = HandleRead;
  callbacks.write = HandleWrite;
  callbacks.seek = HandleSeek;
  callbacks.eof = HandleEof;
  return callbacks;
}

FLAC__IOCallbacks RecorderCallbackSet() {
  FLAC__IOCallbacks callbacks{};
  callbacks.write = RecorderWrite;
  callbacks.seek = RecorderSeek;
  return callbacks;
}
