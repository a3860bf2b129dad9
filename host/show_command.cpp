// show FILE...: every tag the interface offers, for people or as JSON lines.
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/file_list.h"
#include "host/file_pool.h"
#include "host/json_writer.h"
#include "host/run_report.h"
#include "host/tag_display.h"
#include "host/tag_json.h"
#include "host/text_escape.h"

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

void ShowFile(WorkerHandlers& handlers, const std::string& path, RunReport& report) {
  std::string reason;
  ComPtr<ITagHandler> handler = handlers.Open(path, reason);
  if (!handler) return report.Failed(path, reason);
  const std::vector<ShownTag> tags = ReadEveryTag(*handler);
  ++report.counts.done;
  if (report.Json()) {
    report.Line(JsonLine(path, tags));
  } else {
    report.Block(TextBlock(path, tags));
  }
}

}  // namespace

int RunShow(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.empty()) return UsageError("show", "no file given", diagnostics);
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return kExitFailure;
  const FileList list = ExpandOperands(line.operands, diagnostics);
  RunReport report(diagnostics, line.json);
  PoolSettings settings;
  settings.jobs = line.jobs;
  // On a terminal the listing itself shows the progress.
  settings.resultsOnOutput = true;
  if (!WorkOnFiles(catalog, list, settings, ShowFile, report, diagnostics)) {
    if (!line.json) {
      report.Block(CountsLine({{report.counts.done, "read"},
                               {report.counts.failed, "failed"},
                               {report.counts.skipped, "skipped"}}));
    }
    return kExitInterrupted;
  }
  const bool allShown = list.complete && report.counts.failed == 0 && report.counts.skipped == 0;
  return allShown ? kExitSuccess : kExitFailure;
}
