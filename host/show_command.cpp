// show FILE...: every tag the interface offers, then every comment and picture the file
// holds, for people or as JSON lines.
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/file_run.h"
#include "host/json_writer.h"
#include "host/metadata_client.h"
#include "host/picture_types.h"
#include "host/run_report.h"
#include "host/tag_display.h"
#include "host/tag_json.h"
#include "host/text_escape.h"

namespace {

constexpr size_t kNameColumn = 13;

// `info` points at the entry of KnownTags() and is no copy, so that list must outlive the reading.
struct ShownTag {
  const TagInfo* info;
  TagReading reading;
};

// What ITagMetadata lists, where the plug-in offers it.
struct Listing {
  // Tells a plug-in that cannot list from a file that holds no comments or pictures; the output
  // leaves the listing out only for the former.
  bool offered = false;
  std::string vendor;
  std::vector<StoredComment> comments;
  std::vector<StoredPicture> pictures;
};

std::vector<ShownTag> ReadEveryTag(ITagHandler& handler) {
  std::vector<ShownTag> shown;
  for (const TagInfo& info : KnownTags()) {
    // A cover is read by a call of its own, not by tag id; its reading then travels in the same
    // list as the others.
    const bool cover = info.tagClass == TagClass::kCover;
    shown.push_back({&info, cover ? ReadCover(handler) : ReadTag(handler, info.id)});
  }
  return shown;
}

// False when the plug-in lists them but a read fails.
bool ReadListing(ITagHandler& handler, Listing& listing) {
  ComPtr<ITagMetadata> metadata = MetadataOf(handler);
  // A missing interface is no failure: the listing stays marked as not offered and the tags are
  // still shown.
  if (!metadata) return true;
  listing.offered = true;
  // The first read that fails ends the chain and may leave the listing partly filled; ShowFile
  // then reports the failure and shows none of it.
  return ReadVendor(*metadata, listing.vendor) && ReadComments(*metadata, listing.comments) &&
         ReadPictures(*metadata, listing.pictures);
}

// Starts with the line break instead of ending with one, because RunReport adds the last break of
// a block. "vendor" has 6 characters and gets 7 blanks, so its value starts at the common column;
// a name of 13 or more still gets one blank.
std::string Row(const std::string& name, const std::string& value) {
  return "\n  " + name +
         std::string(name.size() < kNameColumn ? kNameColumn - name.size() : 1, ' ') + value;
}

// A number whose comments say something else than the host reads: ' (stored as "1/15")'.
std::string StoredNote(const ShownTag& tag, const std::string& shown, const Listing& listing) {
  if (!listing.offered || tag.info->tagClass != TagClass::kInteger) return std::string();
  const std::vector<std::string> stored = ValuesOf(listing.comments, tag.info->name);
  // Silent only when there is nothing stored or exactly one value equal to the shown one. Two
  // comments "3" and "3" under a shown 3 still give a note, since the file then holds the number
  // twice.
  if (stored.empty() || (stored.size() == 1 && stored[0] == shown)) return std::string();
  std::string note;
  for (const std::string& value : stored) {
    note += (note.empty() ? "" : ", ") + ("\"" + EscapedForLine(value) + "\"");
  }
  return " (stored as " + note + ")";
}

std::string TextBlock(const std::string& path, const std::vector<ShownTag>& tags,
                      const Listing& listing) {
  std::string block = path;
  for (const ShownTag& tag : tags) {
    std::string value;
    // A tag without a value to display gets no row here, while the JSON form names it with null.
    if (!DisplayValue(tag.info->tagClass, tag.reading, value)) continue;
    // StoredNote takes the value before escaping, as it compares it with the raw comment text.
    block += Row(tag.info->name, EscapedForLine(value) + StoredNote(tag, value, listing));
  }
  if (!listing.offered) return block;
  block += Row("vendor", EscapedForLine(listing.vendor));
  for (const StoredComment& comment : listing.comments) {
    block += Row("comment", EscapedForLine(comment.name + "=" + comment.value));
  }
  for (const StoredPicture& picture : listing.pictures) {
    block += Row("picture", DescribePicture(picture));
  }
  return block;
}

void AddJsonMember(JsonObject& object, const ShownTag& tag) {
  const std::string name = tag.info->name;
  int64_t number = 0;
  std::string text;
  // The cover is settled first because its reading becomes a JSON value of its own, not display
  // text. For the rest, a failed DisplayValue gives null, and a reading that is not an integer, or
  // whose number cannot be had, falls through to the display text.
  if (tag.info->tagClass == TagClass::kCover) {
    object.Raw(name, ReadingJson(TagClass::kCover, tag.reading));
  } else if (!DisplayValue(tag.info->tagClass, tag.reading, text)) {
    object.Null(name);
  } else if (tag.reading.kind == TagValueKindInteger && IntegerValue(tag.reading, number)) {
    // A duration goes out twice: as display text under its own name and as a plain number under
    // DURATION_MS, so that a program need not parse the text.
    if (tag.info->tagClass == TagClass::kDuration) {
      object.String(name, text).Number("DURATION_MS", number);
    } else {
      object.Number(name, number);
    }
  } else {
    object.String(name, text);
  }
}

void AddListingJson(JsonObject& object, const Listing& listing) {
  // No keys at all are written here, so a reader can tell this from the empty arrays of a file
  // without comments or pictures.
  if (!listing.offered) return;
  std::string comments, pictures;
  for (const StoredComment& comment : listing.comments) {
    comments += (comments.empty() ? "" : ", ") +
                JsonObject().String("name", comment.name).String("value", comment.value).Text();
  }
  for (const StoredPicture& picture : listing.pictures) {
    pictures += (pictures.empty() ? "" : ", ") + PictureJson(picture);
  }
  // The items are finished JSON objects joined by commas, so they go in raw; String would quote
  // them. An empty list comes out as "[]".
  object.String("vendor", listing.vendor)
      .Raw("comments", "[" + comments + "]")
      .Raw("pictures", "[" + pictures + "]");
}

std::string JsonLine(const std::string& path, const std::vector<ShownTag>& tags,
                     const Listing& listing) {
  JsonObject object;
  object.String("file", path).String("outcome", kOutcomeRead);
  for (const ShownTag& tag : tags) AddJsonMember(object, tag);
  AddListingJson(object, listing);
  return object.Text();
}

void ShowFile(WorkerHandlers& handlers, const std::string& path, RunReport& report) {
  std::string reason;
  ComPtr<ITagHandler> handler = handlers.Open(path, reason);
  // Each way out counts the file once: Failed raises its own counter, and `done` goes up only
  // after the tags and the listing have both been read.
  if (!handler) return report.Failed(path, reason);
  const std::vector<ShownTag> tags = ReadEveryTag(*handler);
  Listing listing;
  if (!ReadListing(*handler, listing)) {
    return report.Failed(path, "the plug-in could not list the file's comments and pictures");
  }
  ++report.counts.done;
  if (report.Json()) {
    report.Line(JsonLine(path, tags, listing));
  } else {
    report.Block(TextBlock(path, tags, listing));
  }
}

}  // namespace

int RunShow(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.empty()) return UsageError("show", "no file given", diagnostics);
  // On a terminal the listing itself shows the progress.
  return RunOverFiles(line, line.operands, {"read", true, false}, ShowFile, diagnostics);
}
