/*
 * Writes tag readings as JSON values. ReadingJson chooses the form: lists go to JsonArray, covers
 * to CoverJson, integers are written bare, and the rest passes through DisplayValue to become a
 * quoted string or null.
 */
#include "host/tag_json.h"

#include "core/image_sniff.h"
#include "host/json_writer.h"
#include "host/tag_display.h"

std::string CoverJson(const std::string& bytes) {
  JsonObject cover;
  cover.Number("size", static_cast<int64_t>(bytes.size()));
  ImageInfo info;
  if (!SniffCover(bytes, info)) {
    cover.Null("type").Null("width").Null("height");
  } else if (info.width == 0 || info.height == 0) {
    cover.String("type", info.mimeType).Null("width").Null("height");
  } else {
    cover.String("type", info.mimeType).Number("width", info.width).Number("height", info.height);
  }
  return cover.Text();
}

std::string ReadingJson(TagClass tagClass, const TagReading& reading) {
  if (!reading.HasValue()) return "null";
  if (reading.kind == kValueKindList) return JsonArray(ListItems(reading));
  if (tagClass == TagClass::kCover) return CoverJson(reading.bytes);
  int64_t number = 0;
  // The duration is kept out of this branch so that it reaches DisplayValue and comes out as
  // "m:ss.mmm", not as a count of milliseconds.
  if (tagClass != TagClass::kDuration && reading.kind == TagValueKindInteger &&
      IntegerValue(reading, number)) {
    return std::to_string(number);
  }
  std::string text;
  return DisplayValue(tagClass, reading, text) ? JsonQuoted(text) : "null";
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string json;
  for (const std::string& item : items) json += (json.empty() ? "" : ", ") + JsonQuoted(item);
  return "[" + json + "]";
}
