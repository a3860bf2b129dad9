// get FILE TAG: one value on standard output, for scripts.
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/file_target.h"
#include "host/json_writer.h"
#include "host/plugin_status.h"
#include "host/run_report.h"
#include "host/tag_display.h"
#include "host/tag_json.h"

namespace {

TagReading ReadOne(ITagHandler& handler, const TagRef& tag) {
  return tag.tagClass == TagClass::kCover ? ReadCover(handler) : ReadTag(handler, tag.id);
}

// Why a reading gives nothing to print; past the common answers, in the plug-in's words.
std::string MissingReason(ITagHandler& handler, const TagRef& tag, const TagReading& reading) {
  if (reading.result == TagResultNotHandled) return "unknown tag (" + tag.name + ")";
  if (reading.result == TagResultNoValue) return "the tag has no value (" + tag.name + ")";
  return PluginFailureText(handler, "the plug-in gave no readable value") + " (" + tag.name +
         ", result " + std::to_string(reading.result) + ")";
}

std::string ValueJson(const std::string& path, const char* outcome, const TagRef& tag,
                      const TagReading& reading) {
  return JsonObject()
      .String("file", path)
      .String("outcome", outcome)
      .String("tag", tag.name)
      .Raw("value", ReadingJson(tag.tagClass, reading))
      .Text();
}

}  // namespace

int RunGet(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.size() != 2) return UsageError("get", "give one FILE and one TAG", diagnostics);
  const std::string& path = line.operands[0];
  TagRef tag;
  if (!ResolveTag(line.operands[1], tag)) {
    diagnostics.Report(path, "unknown tag (" + line.operands[1] + ")");
    return kExitUsage;
  }
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return kExitFailure;
  RunReport report(diagnostics, line.json);
  std::string reason;
  ComPtr<ITagHandler> handler = OpenForTags(catalog, path, reason);
  if (!handler) {
    report.Failed(path, reason);
    return kExitFailure;
  }
  const TagReading reading = ReadOne(*handler, tag);
  std::string value;
  if (!DisplayValue(tag.tagClass, reading, value)) {
    const bool noValue = reading.result == TagResultNoValue;
    const std::string reason = MissingReason(*handler, tag, reading);
    diagnostics.Report(path, reason);
    if (line.json) {
      report.Line(noValue ? ValueJson(path, kOutcomeNoValue, tag, reading)
                          : ProblemJson(path, kOutcomeFailed, reason));
    }
    return noValue ? kExitNoValue : kExitFailure;
  }
  report.Line(line.json ? ValueJson(path, kOutcomeRead, tag, reading) : value);
  return kExitSuccess;
}
