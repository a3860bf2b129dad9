// Any bytes as a file, driven through a TagFile directly: load it and read every tag; a
// commit with nothing pending must leave the file byte for byte; then the title is set to
// "fuzzed" and committed: when the commit reports true, a new TagFile loading the file reads
// TITLE=fuzzed, and when it reports false the file is byte for byte as it was. Nothing may
// crash or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/unicode.h"
#include "support/flac_readback.h"
#include "tagfile/tag_file.h"

namespace {

std::string ScratchPath() {
  return "/tmp/tessary-fuzz-" + std::to_string(::getpid()) + ".flac";
}

// Most mutations of a whole file break its first bytes, so input that does not start a FLAC
// stream gets a valid marker and STREAMINFO in front: the fuzzer then spends its time on
// the metadata blocks that follow.
const uint8_t kStreamStart[] = {'f',  'L',  'a',  'C',  0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10,
                                0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x0E, 0x0A, 0xC4, 0x42, 0xF0,
                                0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

Bytes FileFor(const uint8_t* data, size_t size) {
  Bytes file;
  if (size < 4 || std::memcmp(data, "fLaC", 4) != 0) {
    file.assign(kStreamStart, kStreamStart + sizeof kStreamStart);
  }
  file.insert(file.end(), data, data + size);
  return file;
}

[[noreturn]] void Violated(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

const char16_t kTitle[] = u"fuzzed";
constexpr uint32_t kTitleBytes = sizeof kTitle - sizeof kTitle[0];

bool ReadsFuzzedTitle(const Utf16String& path) {
  TagFile file;
  file.Open(path.c_str());
  TagValueKind kind = 0;
  char16_t value[sizeof kTitle / sizeof kTitle[0]] = {};
  uint32_t size = kTitleBytes;
  return file.GetTag(TagIdTitle, &kind, value, &size) == TagResultOk && kind == TagValueKindText &&
         size == kTitleBytes && std::memcmp(value, kTitle, kTitleBytes) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchPath();
  const Bytes original = FileFor(data, size);
  if (!WriteFileBytes(path, original)) return 0;
  const Utf16String wide = Utf16FromUtf8(path);

  TagFile file;
  if (!file.Open(wide.c_str())) {
    // A refused file says why, and nothing can be read from it, set on it or written to it.
    if (!file.LastFailure().Failed()) Violated("Open reported false without a reason");
    TagValueKind kind = 0;
    uint32_t capacity = 0;
    if (file.GetTag(TagIdTitle, &kind, nullptr, &capacity) != TagResultNoValue) {
      Violated("a read after a refused open gave a value");
    }
    if (file.SetTag(TagIdTitle, TagValueKindText, kTitle, kTitleBytes) == TagResultOk) {
      Violated("a set after a refused open was taken");
    }
    if (file.Commit()) Violated("a commit after a refused open reported true");
    if (ReadFileBytes(path) != original) Violated("a refused open changed the file");
    std::remove(path.c_str());
    return 0;
  }
  std::vector<uint8_t> buffer(1 << 16);
  for (TagId id = 0; id <= 23; ++id) {
    TagValueKind kind = 0;
    uint32_t capacity = static_cast<uint32_t>(buffer.size());
    file.GetTag(id, &kind, buffer.data(), &capacity);
  }
  if (!file.Commit()) Violated("a commit with nothing pending reported false");
  if (ReadFileBytes(path) != original) Violated("a commit with nothing pending changed the file");

  if (file.SetTag(TagIdTitle, TagValueKindText, kTitle, kTitleBytes) != TagResultOk) {
    Violated("setting the title was refused");
  }
  if (file.Commit()) {
    if (!ReadsFuzzedTitle(wide)) Violated("the commit reported true, the file lacks TITLE=fuzzed");
  } else if (ReadFileBytes(path) != original) {
    Violated("the commit reported false and changed the file");
  }
  std::remove(path.c_str());
  std::remove(JournalName(path).c_str());
  return 0;
}
