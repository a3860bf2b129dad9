// show FILE...: every tag the interface offers, for people or as JSON lines.
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/file_list.h"
#include "host/file_target.h"
#include "host/image_header.h"
#include "host/json_writer.h"
#include "host/progress_bar.h"
#include "host/tag_display.h"
#include "host/text_escape.h"
#include "platform/console.h"

namespace {

constexpr size_t NameColumn = 13;

struct ShownTag {
  const TagInfo* info;
  TagReading reading;
};

std::vector<ShownTag> ReadEveryTag(ITagHandler& handler) {
  std::vector<ShownTag> shown;
  for (const TagInfo& info : KnownTags()) {
    const bool cover = info.tagClass == TagClass::Cover;
    shown.push_back({&info, cover ? ReadCover(handler) : ReadTag(handler, info.id)});
  }
  return shown;
}

std::string TextBlock(const std::string& path, const std::vector<ShownTag>& tags) {
  std::string block = path + "\n";
  for (const ShownTag& tag : tags) {
    std::string value;
    if (!DisplayValue(tag.info->tagClass, tag.reading, value)) continue;
    const std::string name = tag.info->name;
    block +=
        "  " + name + std::string(NameColumn - name.size(), ' ') + EscapedForLine(value) + "\n";
  }
  return block;
}

std::string CoverJson(const TagReading& reading) {
  if (!reading.HasValue()) return "null";
  JsonObject cover;
  cover.Number("size", static_cast<int64_t>(reading.bytes.size()));
  ImageHeader header;
  if (ReadImageHeader(reading.bytes, header) && header.sized) {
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

void AddJsonMember(JsonObject& object, const ShownTag& tag) {
  const std::string name = tag.info->name;
  int64_t number = 0;
  std::string text;
  if (tag.info->tagClass == TagClass::Cover) {
    object.Raw(name, CoverJson(tag.reading));
  } else if (!DisplayValue(tag.info->tagClass, tag.reading, text)) {
    object.Null(name);
  } else if (tag.reading.kind == TagValueKindInteger && IntegerValue(tag.reading, number)) {
    if (tag.info->tagClass == TagClass::Duration) {
      object.String(name, text).Number("DURATION_MS", number);
    } else {
      object.Number(name, number);
    }
  } else {
    object.String(name, text);
  }
}

std::string JsonLine(const std::string& path, const std::vector<ShownTag>& tags) {
  JsonObject object;
  object.String("file", path);
  for (const ShownTag& tag : tags) AddJsonMember(object, tag);
  return object.Text() + "\n";
}

bool ShowFile(const PluginCatalog& catalog, const std::string& path, bool json, bool first,
              Diagnostics& diagnostics) {
  std::string reason;
  ComPtr<ITagHandler> handler = OpenForTags(catalog, path, reason);
  if (!handler) {
    diagnostics.Report(path, reason);
    return false;
  }
  const std::vector<ShownTag> tags = ReadEveryTag(*handler);
  const std::string text = json ? JsonLine(path, tags) : TextBlock(path, tags);
  if (!json && !first) std::fputs("\n", stdout);
  std::fputs(text.c_str(), stdout);
  return true;
}

}  // namespace

int RunShow(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.empty()) return UsageError("show", "no file given", diagnostics);
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return ExitFailure;
  const FileList list = ExpandOperands(line.operands, diagnostics);
  // On a terminal the listing itself shows the progress.
  ProgressBar progress(list.files.size(), StandardErrorIsTerminal() && !StandardOutputIsTerminal());
  diagnostics.AttachProgress(&progress);
  bool allShown = list.complete;
  size_t shown = 0;
  for (size_t i = 0; i < list.files.size(); ++i) {
    progress.Begin(i, list.files[i]);
    if (ShowFile(catalog, list.files[i], line.json, shown == 0, diagnostics)) {
      ++shown;
    } else {
      allShown = false;
    }
  }
  progress.Finish();
  diagnostics.AttachProgress(nullptr);
  return allShown ? ExitSuccess : ExitFailure;
}
