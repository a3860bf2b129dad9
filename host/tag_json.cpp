#include "host/tag_json.h"

#include "host/image_header.h"
#include "host/json_writer.h"
#include "host/tag_display.h"

std::string CoverJson(const std::string& bytes) {
  JsonObject cover;
  cover.Number("size", static_cast<int64_t>(bytes.size()));
  ImageHeader header;
  if (ReadImageHeader(bytes, header) && header.sized) {
    cover.String("type", header.mimeType)
        .Number("width", header.width)
        .Number("height", header.height);
  } else if (!header.mimeType.empty()) {
    cover.String("type", header.mimeType).Null("width").Null("height");
  } else {
    cover.Null("type").Null("width").Null("height");
  }
  return cover.Text();
}

std::string ReadingJson(TagClass tagClass, const TagReading& reading) {
  if (!reading.HasValue()) return "null";
  if (tagClass == TagClass::Cover) return CoverJson(reading.bytes);
  int64_t number = 0;
  if (tagClass != TagClass::Duration && reading.kind == TagValueKindInteger &&
      IntegerValue(reading, number)) {
    return std::to_string(number);
  }
  std::string text;
  return DisplayValue(tagClass, reading, text) ? JsonQuoted(text) : "null";
}
