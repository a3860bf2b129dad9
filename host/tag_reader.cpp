/*
 * Turns a handler's size-negotiating GetTagValue into whole values held in strings. ReadTag and
 * ReadCover differ in the tag and the capacity they probe with; both go through Read, which learns
 * size and kind, then FetchExactly, which gets the bytes. TextValue and IntegerValue decode those
 * bytes by their length alone, without looking at result or kind.
 */
#include "host/tag_reader.h"

#include <cstring>

#include "core/unicode.h"

namespace {

// Far larger than any tag or cover; a size above it is taken for a broken answer rather
// than allocated.
constexpr uint32_t kLargestValue = 1u << 30;

TagReading FetchExactly(ITagHandler& handler, TagId id, uint32_t sizeNeeded, TagValueKind kind) {
  TagReading reading;
  reading.kind = kind;
  reading.bytes.assign(sizeNeeded, '\0');
  uint32_t size = sizeNeeded;
  reading.result = handler.GetTagValue(id, &reading.kind, &reading.bytes[0], &size);
  // The buffer starts zero-filled, so a different size here would otherwise pass padding or a
  // partial value off as data.
  if (reading.result == TagResultOk && size != sizeNeeded) reading.result = TagResultFailed;
  if (reading.result != TagResultOk) reading.bytes.clear();
  return reading;
}

// Asks for the size with `probeCapacity` and no buffer, then fetches the value.
TagReading Read(ITagHandler& handler, TagId id, uint32_t probeCapacity) {
  TagReading probe;
  uint32_t size = probeCapacity;
  probe.result = handler.GetTagValue(id, &probe.kind, nullptr, &size);
  if (probe.result != TagResultOk) return probe;
  if (size == 0 || size > kLargestValue) {
    probe.result = size == 0 ? TagResultNoValue : TagResultFailed;
    return probe;
  }
  return FetchExactly(handler, id, size, probe.kind);
}

}  // namespace

TagReading ReadTag(ITagHandler& handler, TagId id) {
  return Read(handler, id, 0);
}

TagReading ReadCover(ITagHandler& handler) {
  return Read(handler, TagIdCover, UINT32_MAX);
}

std::string TextValue(const TagReading& reading) {
  // Halving drops an odd last byte: 5 bytes give 2 units.
  Utf16String units(reading.bytes.size() / 2, 0);
  if (!units.empty()) std::memcpy(&units[0], reading.bytes.data(), units.size() * 2);
  return Utf16ToUtf8(units.data(), units.size());
}

bool IntegerValue(const TagReading& reading, int64_t& number) {
  if (reading.bytes.size() == 4) {
    // Going through uint32_t zero-extends: FF FF FF FF becomes 4294967295, not -1.
    uint32_t value = 0;
    std::memcpy(&value, reading.bytes.data(), 4);
    number = value;
    return true;
  }
  if (reading.bytes.size() == 8) {
    std::memcpy(&number, reading.bytes.data(), 8);
    return true;
  }
  return false;
}
