/*
 * Drives the plug-in through its exported functions and interfaces and aborts the process at the
 * first broken rule. An object comes from the module's class factory, and each tag is then read in
 * two calls, one for the size and one for the value, whose answers must agree. Failed checks end
 * in one function that prints a message and does not return, so the code after a check can rely on
 * it. Reads after a refused open go through the same two-call path, followed by attempts to edit,
 * commit and close that must all be turned down.
 */
#include "plugin_driver.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/flac_readback.h"

namespace {

// Planted before a read, so that a call which leaves the kind alone can be told from one that
// writes it.
constexpr TagValueKind kUntouchedKind = 0xA5A5A5A5u;
constexpr uint8_t kUntouchedByte = 0xA5;

}  // namespace

void Violated(const char* format, ...) {
  std::fputs("fuzz check failed: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}

// The reference can be returned without a further test because Violated does not come back when
// the pointer is null.
const PluginExports& Plugin() {
  std::string error;
  const PluginExports* exports = LoadedPlugin(error);
  if (exports == nullptr) Violated("%s", error.c_str());
  return *exports;
}

ComPtr<ITagHandler> NewHandler() {
  void* factory = nullptr;
  const HRESULT got = Plugin().getClassObject(ClsidTessaryPlugin, IidClassFactory, &factory);
  if (got != S_OK || factory == nullptr) Violated("DllGetClassObject gave 0x%08X", got);
  auto* classFactory = static_cast<IClassFactory*>(factory);
  void* handler = nullptr;
  const HRESULT created = classFactory->CreateInstance(nullptr, IidTagHandler, &handler);
  // The factory is released before the result is checked; from here on the new object has to live
  // without it.
  classFactory->Release();
  if (created != S_OK || handler == nullptr) Violated("CreateInstance gave 0x%08X", created);
  return ComPtr<ITagHandler>(static_cast<ITagHandler*>(handler));
}

TagRead ReadTag(ITagHandler& handler, TagId id) {
  TagRead read;
  read.kind = kUntouchedKind;
  // The cover answers capacity 0 like a missing cover, so its size is asked with capacity 1.
  read.size = id == TagIdCover ? 1 : 0;
  // The size goes in as the capacity and comes out as the size of the value. A read that fails
  // returns here with an empty value, but its kind and size still count when two reads are
  // compared.
  read.result = handler.GetTagValue(id, &read.kind, nullptr, &read.size);
  if (read.result != TagResultOk) return read;

  if (id == TagIdCover) {
    if (read.kind != kUntouchedKind) Violated("a cover read wrote the value kind");
    if (read.size == 0) Violated("a cover read succeeded with size 0");
  } else if (read.kind == TagValueKindText) {
    // Text is made of two-byte units, so 6 bytes pass while 0 or 5 do not.
    if (read.size == 0 || read.size % 2 != 0) Violated("tag %u: text of %u bytes", id, read.size);
  } else if (read.kind == TagValueKindInteger) {
    if (read.size != 4 && read.size != 8) Violated("tag %u: integer of %u bytes", id, read.size);
  } else {
    Violated("tag %u: read succeeded with value kind %u", id, read.kind);
  }

  read.value.assign(read.size, kUntouchedByte);
  TagValueKind kind = kUntouchedKind;
  uint32_t size = read.size;
  const TagResult second = handler.GetTagValue(id, &kind, read.value.data(), &size);
  // All three outputs must repeat. For the cover this also shows that the second call left the
  // planted kind alone.
  if (second != read.result || size != read.size || kind != read.kind) {
    Violated("tag %u: the read with exact capacity gave result %u kind %u size %u after %s", id,
             second, kind, size, Describe(read).c_str());
  }
  // The cover has no kind of its own; a host writes it back with any.
  if (id == TagIdCover) read.kind = 0;
  return read;
}

// Starting at 0 without gaps makes the index equal to the tag identifier, and callers index the
// result that way.
std::vector<TagRead> ReadAllTags(ITagHandler& handler) {
  std::vector<TagRead> reads;
  for (TagId id = 0; id <= kHighestTagId; ++id) reads.push_back(ReadTag(handler, id));
  return reads;
}

std::string Describe(const TagRead& read) {
  char head[96];
  std::snprintf(head, sizeof head, "result %u kind %u size %u", read.result, read.kind, read.size);
  std::string text = head;
  if (read.value.empty()) return text;
  text += " bytes";
  // At most 32 bytes are shown to keep the message short; a 40-byte value prints 32 and then "
  // ...".
  const size_t shown = read.value.size() < 32 ? read.value.size() : 32;
  for (size_t i = 0; i < shown; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", read.value[i]);
    text += hex;
  }
  if (shown < read.value.size()) text += " ...";
  return text;
}

// Prefers /dev/shm when it is writable, then a non-empty TMPDIR, then /tmp. The process id keeps
// fuzzers running side by side off each other's file.
std::string ScratchPath(const char* target) {
  std::string folder = "/dev/shm";
  if (::access(folder.c_str(), W_OK) != 0) {
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  return folder + "/tessary-" + target + "-" + std::to_string(::getpid()) + ".flac";
}

void RemoveScratch(const std::string& path) {
  std::remove(path.c_str());
  std::remove(JournalName(path).c_str());
}

void CheckRefusedOpen(ITagHandler& handler, const std::string& path, const Bytes& file) {
  void* out = nullptr;
  if (handler.QueryInterface(IidTagStatus, &out) != S_OK || out == nullptr) {
    Violated("the object offers no ITagStatus");
  }
  ComPtr<ITagStatus> status(static_cast<ITagStatus*>(out));
  TagFailureRecord record = {};
  // The record's size is filled in before the call, after the rest was zeroed.
  record.recordSize = sizeof record;
  if (status->GetLastFailure(&record) != TagResultOk || record.reason == TagReasonNone) {
    Violated("OpenFile refused the file without a reason");
  }
  for (TagId id = 0; id <= kHighestTagId; ++id) {
    const TagRead read = ReadTag(handler, id);
    if (read.result != TagResultNoValue)
      Violated("tag %u read %s after a refused open", id, Describe(read).c_str());
  }
  const char16_t title[] = u"fuzzed";
  // The two bytes taken off are the terminator: 7 units are 14 bytes, of which 12 are passed.
  if (handler.SetTagValue(TagIdTitle, TagValueKindText, title, sizeof title - 2) == TagResultOk) {
    Violated("a set after a refused open was taken");
  }
  if (handler.CommitTags() == TagResultOk) Violated("a commit after a refused open gave 0");
  if (handler.CloseFile() == TagResultOk) Violated("a close after a refused open gave 0");
  // Compared last, so that a write made by the set, the commit or the close above is noticed too.
  if (ReadFileBytes(path) != file) Violated("an object whose open was refused wrote the file");
}
