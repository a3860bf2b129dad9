// cover: the front cover saved to a file, replaced by an image, or removed: every front cover
// where the plug-in lists pictures, so that none is left.
#include "core/unicode.h"
#include "host/command_support.h"
#include "host/commands.h"
#include "host/edit_run.h"
#include "host/export_target.h"
#include "host/image_file.h"
#include "host/json_writer.h"
#include "host/picture_types.h"
#include "host/tag_json.h"
#include "host/tag_reader.h"

namespace {

constexpr ExportNames kCoverNames = {"the cover", "the image"};

// The front cover's bytes; the exit status when the file has none.
int ReadCoverBytes(ITagHandler& handler, std::string& bytes, std::string& json,
                   std::string& reason) {
  const TagReading cover = ReadCover(handler);
  if (!cover.HasValue()) {
    // Like get's tag without a value.
    reason = "the file has no cover";
    return kExitNoValue;
  }
  bytes = cover.bytes;
  json = JsonObject().Raw("COVER", CoverJson(cover.bytes)).Text();
  return kExitSuccess;
}

int ExportCover(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.size() != 1) return UsageError("cover", "--export takes one FILE", diagnostics);
  return ExportFromFile(line, line.operands[0], line.exportPath, kCoverNames, "tags",
                        ReadCoverBytes, diagnostics);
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
