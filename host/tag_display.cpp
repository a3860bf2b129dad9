/*
 * Turns tag readings into display text and packs lists of items into a single reading. ListReading
 * and ListItems are a pair and must keep to one byte format. DisplayValue picks the form from the
 * reading's kind and the tag's class, with FormatDuration, DescribeCover and ListItems doing the
 * wording.
 */
#include "host/tag_display.h"

#include <cstdio>

#include "core/image_sniff.h"

std::string FormatDuration(uint32_t milliseconds) {
  // 4503120 ms gives 75 minutes, 3 seconds and 120 ms: "75:03.120". The largest input gives 71582
  // minutes, which fits the buffer easily.
  const uint32_t minutes = milliseconds / 60000;
  const uint32_t seconds = milliseconds / 1000 % 60;
  const uint32_t rest = milliseconds % 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lu:%02lu.%03lu", static_cast<unsigned long>(minutes),
                static_cast<unsigned long>(seconds), static_cast<unsigned long>(rest));
  return text;
}

std::string DescribeCover(const std::string& bytes) {
  std::string text = std::to_string(bytes.size()) + " bytes, ";
  ImageInfo info;
  if (!SniffCover(bytes, info)) return text + "unknown type";
  text += info.mimeType;
  if (info.width == 0 || info.height == 0) return text;
  return text + ", " + std::to_string(info.width) + "x" + std::to_string(info.height);
}

bool SniffCover(const std::string& bytes, ImageInfo& info) {
  // Without this test the cast below would cut the size, and 4 GiB plus 10 bytes would be read as
  // 10.
  if (bytes.size() > UINT32_MAX) return false;
  const bool read = SniffImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), info);
  return read && !info.mimeType.empty();
}

TagReading ListReading(const std::vector<std::string>& items) {
  TagReading reading;
  if (items.empty()) return reading;
  reading.result = TagResultOk;
  reading.kind = kValueKindList;
  // Each item after its length and a colon, so that any byte may stand in an item.
  for (const std::string& item : items) reading.bytes += std::to_string(item.size()) + ":" + item;
  return reading;
}

std::vector<std::string> ListItems(const TagReading& reading) {
  std::vector<std::string> items;
  if (reading.kind != kValueKindList) return items;
  // {"ab", "c:d"} is stored as 2:ab3:c:d. Each search starts at a length and so finds the colon
  // that ends it; `at` moves from 0 to 4 to 9, past the colon inside the second item.
  size_t at = 0;
  while (at < reading.bytes.size()) {
    const size_t colon = reading.bytes.find(':', at);
    if (colon == std::string::npos) break;
    const size_t size = std::stoul(reading.bytes.substr(at, colon - at));
    items.push_back(reading.bytes.substr(colon + 1, size));
    at = colon + 1 + size;
  }
  return items;
}

bool DisplayValue(TagClass tagClass, const TagReading& reading, std::string& text) {
  if (!reading.HasValue()) return false;
  // Lists are tested before the class, so a packed list is not taken for cover bytes.
  if (reading.kind == kValueKindList) {
    text.clear();
    for (const std::string& item : ListItems(reading)) text += (text.empty() ? "" : " | ") + item;
    return true;
  }
  if (tagClass == TagClass::kCover) {
    text = DescribeCover(reading.bytes);
    return true;
  }
  if (reading.kind == TagValueKindText) {
    text = TextValue(reading);
    return true;
  }
  int64_t number = 0;
  if (reading.kind != TagValueKindInteger || !IntegerValue(reading, number)) return false;
  text = tagClass == TagClass::kDuration ? FormatDuration(static_cast<uint32_t>(number))
                                         : std::to_string(number);
  return true;
}
