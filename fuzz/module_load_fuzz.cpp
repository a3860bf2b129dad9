// Any bytes as a file, opened through the plug-in module's exports as a host opens it: every
// tag from 0 to 23 is read with the size negotiation, twice, and must give the same answer
// both times; the cover is asked at capacities 0, 1, size-1, size and size+1 and may be
// copied only at exactly its size; opening, committing and closing without a change report
// success and leave the file byte for byte; what was loaded stays readable after the close;
// and when the object is gone the module holds no object. Nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/unicode.h"
#include "plugin_driver.h"
#include "support/flac_readback.h"

namespace {

constexpr uint8_t kUntouchedByte = 0x5A;

// One cover read with `capacity` into a buffer of that many bytes (plus a guard byte).
void CheckCoverAt(ITagHandler& handler, uint32_t capacity, const Bytes& cover) {
  const uint32_t coverSize = static_cast<uint32_t>(cover.size());
  Bytes buffer(size_t{capacity} + 1, kUntouchedByte);
  TagValueKind kind = 7;
  uint32_t size = capacity;
  const TagResult result = handler.GetTagValue(TagIdCover, &kind, buffer.data(), &size);
  if (kind != 7) Violated("cover read at capacity %u wrote the value kind", capacity);
  if (buffer[capacity] != kUntouchedByte) Violated("cover read wrote past capacity %u", capacity);
  if (cover.empty() || capacity == 0) {
    if (result != TagResultNoValue || size != 0) {
      Violated("cover read at capacity %u gave result %u size %u with a cover of %u bytes",
               capacity, result, size, coverSize);
    }
  } else if (result != TagResultOk || size != coverSize) {
    Violated("cover read at capacity %u gave result %u size %u for a cover of %u bytes", capacity,
             result, size, coverSize);
  }
  buffer.resize(capacity);
  if (capacity == coverSize && !cover.empty()) {
    if (buffer != cover) Violated("the cover read at its exact size gave other bytes");
  } else if (buffer != Bytes(capacity, kUntouchedByte)) {
    Violated("cover read at capacity %u (cover of %u bytes) wrote the buffer", capacity, coverSize);
  }
}

void CheckCoverCapacities(ITagHandler& handler, const TagRead& cover) {
  const uint32_t size = cover.result == TagResultOk ? cover.size : 0;
  const uint32_t capacities[] = {0, 1, size == 0 ? 0 : size - 1, size, size + 1};
  for (uint32_t capacity : capacities) CheckCoverAt(handler, capacity, cover.value);
}

void CheckSameReads(const std::vector<TagRead>& first, const std::vector<TagRead>& second,
                    const char* when) {
  for (TagId id = 0; id <= kHighestTagId; ++id) {
    if (first[id] != second[id]) {
      Violated("tag %u read %s gave %s, before %s", id, when, Describe(second[id]).c_str(),
               Describe(first[id]).c_str());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Loaded before the first input, so that libFuzzer counts the module's coverage from the start.
  Plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchPath("module_load");
  static const Utf16String widePath = Utf16FromUtf8(path);
  const Bytes file(data, data + size);
  if (!WriteFileBytes(path, file)) return 0;
  {
    ComPtr<ITagHandler> handler = NewHandler();
    if (handler->OpenFile(widePath.c_str()) != TagResultOk) {
      CheckRefusedOpen(*handler, path, file);
      handler.reset();
      const HRESULT unload = Plugin().canUnloadNow();
      if (unload != S_OK) Violated("DllCanUnloadNow gave 0x%08X with no object left", unload);
      RemoveScratch(path);
      return 0;
    }

    const std::vector<TagRead> reads = ReadAllTags(*handler);
    CheckSameReads(reads, ReadAllTags(*handler), "again");
    CheckCoverCapacities(*handler, reads[TagIdCover]);

    const TagResult committed = handler->CommitTags();
    if (committed != TagResultOk) Violated("CommitTags with nothing changed gave %u", committed);
    if (ReadFileBytes(path) != file) Violated("CommitTags with nothing changed wrote the file");
    const TagResult closed = handler->CloseFile();
    if (closed != TagResultOk) Violated("CloseFile with nothing changed gave %u", closed);
    if (ReadFileBytes(path) != file) Violated("CloseFile with nothing changed wrote the file");
    CheckSameReads(reads, ReadAllTags(*handler), "after CloseFile");
  }
  const HRESULT unload = Plugin().canUnloadNow();
  if (unload != S_OK) Violated("DllCanUnloadNow gave 0x%08X with no object left", unload);
  RemoveScratch(path);
  return 0;
}
