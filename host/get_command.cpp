// get FILE TAG: one tag's values on standard output, for scripts.
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/file_target.h"
#include "host/json_writer.h"
#include "host/metadata_client.h"
#include "host/plugin_status.h"
#include "host/run_report.h"
#include "host/tag_change.h"
#include "host/tag_display.h"
#include "host/tag_json.h"

namespace {

struct GetResult {
  TagReading reading;               // the host's reading, or the list of a comment name
  std::vector<std::string> stored;  // every comment of the name, where the plug-in lists them
  bool listed = false;              // whether it does
};

// A host tag through ITagHandler; its comments, where the tag has a name, beside it.
GetResult ReadForGet(ITagHandler& handler, const TagRef& tag) {
  GetResult result;
  result.reading = ReadTarget(handler, tag);
  ComPtr<ITagMetadata> metadata = MetadataOf(handler);
  std::vector<StoredComment> comments;
  const bool named =
      tag.target == TagTarget::kComments ||
      (tag.known && tag.tagClass != TagClass::kCover && tag.tagClass != TagClass::kDuration);
  if (metadata && named && ReadComments(*metadata, comments)) {
    result.stored = ValuesOf(comments, tag.name);
    result.listed = true;
  }
  return result;
}

// Why a reading gives nothing to print; past the common answers, in the plug-in's words.
std::string MissingReason(ITagHandler& handler, const TagRef& tag, const TagReading& reading) {
  if (reading.result == TagResultNotHandled && tag.target != TagTarget::kHostTag) {
    return std::string(kNoMetadataReason) + " (" + tag.name + ")";
  }
  if (reading.result == TagResultNotHandled || reading.result == TagResultUnsupported) {
    return "unknown tag (" + tag.name + ")";
  }
  if (reading.result == TagResultNoValue) return "the tag has no value (" + tag.name + ")";
  return PluginFailureText(handler, "the plug-in gave no readable value") + " (" + tag.name +
         ", result " + std::to_string(reading.result) + ")";
}

std::string ValueJson(const std::string& path, const char* outcome, const TagRef& tag,
                      const GetResult& result) {
  JsonObject object;
  object.String("file", path).String("outcome", outcome).String("tag", tag.name);
  if (tag.target == TagTarget::kComments) {
    const std::vector<std::string> items = ListItems(result.reading);
    if (items.empty()) {
      object.Null("value");
    } else {
      object.String("value", items.front());
    }
  } else {
    object.Raw("value", ReadingJson(tag.tagClass, result.reading));
  }
  if (result.listed) object.Raw("values", JsonArray(result.stored));
  return object.Text();
}

// The text printed: a text tag's every value, one a line; a number, the duration and the
// cover as the host reads them.
std::string ValueLines(const TagRef& tag, const GetResult& result, const std::string& shown) {
  const bool allValues = tag.target == TagTarget::kComments ||
                         (result.listed && tag.tagClass == TagClass::kText && tag.known);
  if (!allValues || result.stored.empty()) return shown;
  std::string lines;
  for (const std::string& value : result.stored) lines += (lines.empty() ? "" : "\n") + value;
  return lines;
}

// A failure to be reported: 3 for no value, 2 for a tag the plug-in does not know.
int MissingStatus(const TagRef& tag, const TagReading& reading) {
  if (reading.result == TagResultNoValue) return kExitNoValue;
  const bool unknown =
      reading.result == TagResultNotHandled || reading.result == TagResultUnsupported;
  if (unknown && tag.target == TagTarget::kHostTag) return kExitUsage;
  return kExitFailure;
}

}  // namespace

int RunGet(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.size() != 2) return UsageError("get", "give one FILE and one TAG", diagnostics);
  const std::string& path = line.operands[0];
  TagRef tag;
  if (!ResolveTag(line.operands[1], tag)) {
    if (!IsCommentName(line.operands[1])) {
      diagnostics.Report(path, "unknown tag (" + line.operands[1] + ")");
      return kExitUsage;
    }
    tag = CommentsRef(line.operands[1]);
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
  const GetResult result = ReadForGet(*handler, tag);
  std::string value;
  if (!DisplayValue(tag.tagClass, result.reading, value)) {
    const int status = MissingStatus(tag, result.reading);
    const std::string why = MissingReason(*handler, tag, result.reading);
    diagnostics.Report(path, why);
    if (line.json) {
      report.Line(status == kExitNoValue ? ValueJson(path, kOutcomeNoValue, tag, result)
                                         : ProblemJson(path, kOutcomeFailed, why));
    }
    return status;
  }
  report.Line(line.json ? ValueJson(path, kOutcomeRead, tag, result)
                        : ValueLines(tag, result, value));
  return kExitSuccess;
}
