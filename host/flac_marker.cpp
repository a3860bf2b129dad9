#include "host/flac_marker.h"

#include <cstdint>

#include "host/file_bytes.h"

namespace {

constexpr char FlacMarker[] = "fLaC";
constexpr size_t MarkerSize = 4;
constexpr size_t Id3HeaderSize = 10;

uint8_t Byte(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]);
}

// The length of the ID3v2 tag that opens `head`, header included; 0 when it does not open
// with one. Its size is four 7-bit bytes, most significant first. A footer is not counted,
// because libFLAC, which the plug-in reads with, does not count it either.
uint32_t Id3v2Length(const std::string& head) {
  if (head.size() < Id3HeaderSize || head.compare(0, 3, "ID3") != 0) return 0;
  uint32_t size = 0;
  for (size_t i = 6; i < Id3HeaderSize; ++i) {
    if (Byte(head, i) & 0x80) return 0;
    size = (size << 7) | Byte(head, i);
  }
  return static_cast<uint32_t>(Id3HeaderSize) + size;
}

}  // namespace

FlacCheck CheckFlacMarker(const std::string& path) {
  std::string head;
  if (!ReadFileStart(path, Id3HeaderSize, head)) return FlacCheck::Unreadable;
  const uint32_t skip = Id3v2Length(head);
  std::string marker;
  if (!ReadFileRange(path, skip, MarkerSize, marker)) return FlacCheck::Unreadable;
  return marker == FlacMarker ? FlacCheck::Flac : FlacCheck::NotFlac;
}
