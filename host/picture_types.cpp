/*
 * Converts picture types between numbers and names and formats a picture for output. One table,
 * indexed by type number, serves parsing, naming and the help list, so the three agree. The
 * description for people leaves out details that are zero or empty, while the JSON form keeps
 * every member.
 */
#include "host/picture_types.h"

#include "core/ascii.h"
#include "core/decimal.h"
#include "host/json_writer.h"
#include "host/text_escape.h"

namespace {

// In the order of their numbers, as FLAC's format defines them.
const char* const kTypeNames[kLastPictureType + 1] = {
    "other",
    "file-icon",
    "other-file-icon",
    "front-cover",
    "back-cover",
    "leaflet",
    "media",
    "lead-artist",
    "artist",
    "conductor",
    "band",
    "composer",
    "lyricist",
    "recording-location",
    "during-recording",
    "during-performance",
    "screen-capture",
    "bright-fish",
    "illustration",
    "band-logo",
    "publisher-logo",
};

}  // namespace

bool ParsePictureType(const std::string& text, uint32_t& type) {
  uint64_t number = 0;
  // Numbers are tried first, up to 20. Text such as "21" falls through to the names, matches none
  // and gives false, with `type` left as it was.
  if (ParseDecimal(text, kLastPictureType, number)) {
    type = static_cast<uint32_t>(number);
    return true;
  }
  // The table is in lower case, so only the input needs folding: "Front-Cover" becomes
  // "front-cover" and matches entry 3.
  const std::string lower = AsciiLowercase(text);
  for (uint32_t i = 0; i <= kLastPictureType; ++i) {
    if (lower == kTypeNames[i]) {
      type = i;
      return true;
    }
  }
  return false;
}

std::string PictureTypeName(uint32_t type) {
  // The number may come from a file, so it is checked before it indexes the table; 21 gives "type
  // 21".
  return type <= kLastPictureType ? kTypeNames[type] : "type " + std::to_string(type);
}

std::string PictureTypeList() {
  std::string list;
  for (uint32_t i = 0; i <= kLastPictureType; ++i) {
    // Single digits get one more space so that the names line up: "  3   front-cover" above "  10
    // band".
    list += "  " + std::to_string(i) + (i < 10 ? "   " : "  ") + kTypeNames[i] + "\n";
  }
  return list;
}

std::string DescribePicture(const StoredPicture& picture) {
  const TagPictureRecord& record = picture.record;
  std::string text = PictureTypeName(record.pictureType) + " (" +
                     std::to_string(record.pictureType) + "), " +
                     (picture.mimeType.empty() ? "no MIME type" : picture.mimeType);
  // A size is shown only when both sides are known, as zero stands for a value not given.
  if (record.width != 0 && record.height != 0) {
    text += ", " + std::to_string(record.width) + "x" + std::to_string(record.height);
  }
  if (record.depth != 0) text += ", " + std::to_string(record.depth) + "-bit";
  if (record.colors != 0) text += ", " + std::to_string(record.colors) + " colours";
  text += ", " + std::to_string(record.dataSize) + " bytes";
  // The description is text from the file, so it is escaped before it joins this one-line form.
  if (!picture.description.empty()) text += ", \"" + EscapedForLine(picture.description) + "\"";
  return text;
}

// Zeros and empty strings are written out, so a reader of the JSON finds the same members in every
// picture.
std::string PictureJson(const StoredPicture& picture) {
  const TagPictureRecord& record = picture.record;
  return JsonObject()
      .Number("index", picture.index)
      .Number("type", record.pictureType)
      .String("type_name", PictureTypeName(record.pictureType))
      .String("mime", picture.mimeType)
      .String("description", picture.description)
      .Number("width", record.width)
      .Number("height", record.height)
      .Number("depth", record.depth)
      .Number("colors", record.colors)
      .Number("size", record.dataSize)
      .Text();
}
