// show FILE...: every tag the interface offers, for people or as JSON lines.
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/file_list.h"
#include "host/file_target.h"
#include "host/json_writer.h"
#include "host/progress_bar.h"
#include "host/run_report.h"
#include "host/tag_display.h"
#include "host/tag_json.h"
#include "host/text_escape.h"
#include "platform/console.h"

namespace {

constexpr size_t kNameColumn = 13;

struct ShownTag {
  const TagInfo* info;
  TagReading reading;
};

std::vector<ShownTag> ReadEveryTag(ITagHandler& handler) {
  std::vector<ShownTag> shown;
  for (const TagInfo& info : KnownTags()) {
    const bool cover = info.tagClass == TagClass::kCover;
    shown.push_back({&info, cover ? ReadCover(handler) : ReadTag(handler, info.id)});
  }
  return shown;
}

std::string TextBlock(const std::string& path, const std::vector<ShownTag>& tags) {
  std::string block = path;
  for (const ShownTag& tag : tags) {
    std::string value;
    if (!DisplayValue(tag.info->tagClass, tag.reading, value)) continue;
    const std::string name = tag.info->name;
    block += "\n  " + name + std::string(kNameColumn - name.size(), ' ') + EscapedForLine(value);
  }
  return block;
}

void AddJsonMember(JsonObject& object, const ShownTag& tag) {
  const std::string name = tag.info->name;
  int64_t number = 0;
  std::string text;
  if (tag.info->tagClass == TagClass::kCover) {
    object.Raw(name, ReadingJson(TagClass::kCover, tag.reading));
  } else if (!DisplayValue(tag.info->tagClass, tag.reading, text)) {
    object.Null(name);
  } else if (tag.reading.kind == TagValueKindInteger && IntegerValue(tag.reading, number)) {
    if (tag.info->tagClass == TagClass::kDuration) {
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
  object.String("file", path).String("outcome", kOutcomeRead);
  for (const ShownTag& tag : tags) AddJsonMember(object, tag);
  return object.Text();
}

bool ShowFile(const PluginCatalog& catalog, const std::string& path, bool first,
              RunReport& report) {
  std::string reason;
  ComPtr<ITagHandler> handler = OpenForTags(catalog, path, reason);
  if (!handler) {
    report.Failed(path, reason);
    return false;
  }
  const std::vector<ShownTag> tags = ReadEveryTag(*handler);
  if (report.Json()) {
    report.Line(JsonLine(path, tags));
  } else {
    report.Line((first ? "" : "\n") + TextBlock(path, tags));
  }
  return true;
}

}  // namespace

int RunShow(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.empty()) return UsageError("show", "no file given", diagnostics);
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return kExitFailure;
  const FileList list = ExpandOperands(line.operands, diagnostics);
  RunReport report(diagnostics, line.json);
  for (const SkippedEntry& entry : list.skipped) report.Skipped(entry.path, entry.reason);
  // On a terminal the listing itself shows the progress.
  ProgressBar progress(list.files.size(), StandardErrorIsTerminal() && !StandardOutputIsTerminal());
  diagnostics.AttachProgress(&progress);
  size_t shown = 0;
  for (size_t i = 0; i < list.files.size(); ++i) {
    progress.Begin(i, list.files[i]);
    if (ShowFile(catalog, list.files[i], shown == 0, report)) ++shown;
  }
  progress.Finish();
  diagnostics.AttachProgress(nullptr);
  const bool allShown = list.complete && report.counts.failed == 0 && report.counts.skipped == 0;
  return allShown ? kExitSuccess : kExitFailure;
}
