// cover: the front cover saved to a file, replaced by an image, or removed: every front cover
// where the plug-in lists pictures, so that none is left.
#include "core/unicode.h"
#include "host/command_support.h"
#include "host/commands.h"
#include "host/edit_run.h"
#include "host/error_text.h"
#include "host/file_bytes.h"
#include "host/file_problem.h"
#include "host/file_target.h"
#include "host/image_file.h"
#include "host/json_writer.h"
#include "host/picture_types.h"
#include "host/run_report.h"
#include "host/tag_json.h"
#include "host/tag_reader.h"

namespace {

int ExportCover(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.size() != 1) return UsageError("cover", "--export takes one FILE", diagnostics);
  const std::string& path = line.operands[0];
  RunReport report(diagnostics, line.json);
  // Writing the picture over the file it came from would lose the audio.
  if (IsSameFile(line.exportPath, path)) {
    report.Failed(line.exportPath, "the cover would be written over the FLAC file itself");
    return kExitFailure;
  }
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return kExitFailure;
  std::string reason;
  ComPtr<ITagHandler> handler = OpenForTags(catalog, path, reason);
  const TagReading cover = handler ? ReadCover(*handler) : TagReading();
  if (handler && !cover.HasValue()) {
    // Like get's tag without a value.
    report.Failed(path, "the file has no cover");
    return kExitNoValue;
  }
  if (!reason.empty()) {
    report.Failed(path, reason);
    return kExitFailure;
  }
  if (!WriteFileOrReason(line.exportPath, cover.bytes, reason)) {
    report.Failed(line.exportPath, WithReason("the image could not be written", reason));
    return kExitFailure;
  }
  if (line.json) {
    report.Line(JsonObject()
                    .String("file", path)
                    .String("outcome", kOutcomeExported)
                    .String("to", line.exportPath)
                    .Raw("tags", JsonObject().Raw("COVER", CoverJson(cover.bytes)).Text())
                    .Text());
  }
  return kExitSuccess;
}

}  // namespace

int RunCover(const CommandLine& line, Diagnostics& diagnostics) {
  const int actions = !line.exportPath.empty() + !line.importPath.empty() + line.clear;
  if (actions != 1) {
    return UsageError("cover", "give exactly one of --export, --import and --clear", diagnostics);
  }
  if (line.operands.empty()) return UsageError("cover", "no file given", diagnostics);
  if (!line.exportPath.empty()) {
    if (line.dryRun) return UsageError("cover", "--dry-run does not go with --export", diagnostics);
    return ExportCover(line, diagnostics);
  }
  if (!IsValidUtf8(line.description)) {
    return UsageError("cover", "the description is not UTF-8 text", diagnostics);
  }
  TagChange change;
  ResolveTag("COVER", change.tag);
  // A new cover takes the description given, not the old cover's.
  change.action = line.clear ? TagChange::Action::kClearCover : TagChange::Action::kSetPicture;
  change.pictureType = kFrontCoverType;
  change.text = line.description;
  if (!line.clear && !ReadImageFile(line.importPath, change.bytes, diagnostics)) {
    return kExitFailure;
  }
  return EditOperands(line, line.operands, {change}, diagnostics);
}
