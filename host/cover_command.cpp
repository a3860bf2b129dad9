// cover: the front cover saved to a file, replaced by an image, or removed.
#include "core/image_sniff.h"
#include "host/command_support.h"
#include "host/commands.h"
#include "host/edit_run.h"
#include "host/error_text.h"
#include "host/file_bytes.h"
#include "host/file_problem.h"
#include "host/file_target.h"
#include "host/json_writer.h"
#include "host/run_report.h"
#include "host/tag_json.h"
#include "host/tag_reader.h"

namespace {

// A FLAC metadata block holds at most 2^24 - 1 bytes; the picture block's own fields take
// some of them.
constexpr size_t kLargestCover = (1u << 24) - 1 - 1024;

// Reads no more than one byte past the largest cover, so that a huge file is refused
// without being held in memory. The header is read as the plug-in reads it, so that an image
// is taken here exactly when the plug-in would write it; data of no image type at all is
// refused as the mistake it almost always is.
bool ReadCoverImage(const std::string& path, std::string& bytes, Diagnostics& diagnostics) {
  std::string reason;
  ImageInfo info;
  if (!ReadFileOrReason(path, kLargestCover + 1, bytes, reason)) {
    // Already the reason.
  } else if (bytes.empty()) {
    reason = "the image file is empty";
  } else if (bytes.size() > kLargestCover) {
    reason = "the image is too large for a FLAC file";
  } else if (!SniffImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                         static_cast<uint32_t>(bytes.size()), info)) {
    reason = "the image's header cannot be read";
  } else if (info.mimeType.empty()) {
    reason = "not a PNG, JPEG, GIF, WebP or AVIF image";
  }
  if (!reason.empty()) diagnostics.Report(path, reason);
  return reason.empty();
}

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
  if (handler && !cover.HasValue()) reason = "the file has no cover";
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
  TagChange change;
  ResolveTag("COVER", change.tag);
  change.action = line.clear ? TagChange::Action::kClearCover : TagChange::Action::kSetCover;
  if (!line.clear && !ReadCoverImage(line.importPath, change.bytes, diagnostics)) {
    return kExitFailure;
  }
  return EditOperands(line, line.operands, {change}, diagnostics);
}
