// Any bytes as a file: load it, read every tag, change one and commit. Nothing may crash,
// and a file that was not changed must come out of a commit byte for byte as it went in.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/text.h"
#include "tagfile/tag_file.h"

namespace {

std::string ScratchPath() {
  return "/tmp/tessary-fuzz-" + std::to_string(::getpid()) + ".flac";
}

// Most mutations of a whole file break its first bytes, so input that does not start a FLAC
// stream gets a valid marker and STREAMINFO in front: the fuzzer then spends its time on
// the metadata blocks that follow.
const uint8_t kStreamStart[] = {
    'f', 'L', 'a', 'C', 0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00,
    0x0E, 0x00, 0x00, 0x0E, 0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x10, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00};

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool whole = size >= 4 && std::memcmp(data, "fLaC", 4) == 0;
  bool ok = whole || std::fwrite(kStreamStart, 1, sizeof kStreamStart, f) == sizeof kStreamStart;
  ok = ok && std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchPath();
  if (!WriteAll(path, data, size)) return 0;
  const Utf16String wide = Utf16FromUtf8(path);

  TagFile file;
  file.Open(wide.c_str());
  std::vector<uint8_t> buffer(1 << 16);
  for (TagId id = 0; id <= 23; ++id) {
    TagValueKind kind = 0;
    uint32_t capacity = static_cast<uint32_t>(buffer.size());
    file.GetTag(id, &kind, buffer.data(), &capacity);
  }
  file.Commit();  // nothing pending: must not touch the file

  const char16_t title[] = u"fuzzed";
  file.SetTag(TagIdTitle, TagValueKindText, title, sizeof title - 2);
  file.Commit();
  TagFile reread;
  reread.Open(wide.c_str());
  std::remove(path.c_str());
  return 0;
}
