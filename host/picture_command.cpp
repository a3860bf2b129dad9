// picture: every picture of a file, of any type, through the plug-in's ITagMetadata: listed,
// one saved to a file, a type's picture replaced by an image, or a type's pictures removed.
#include "core/unicode.h"
#include "host/command_support.h"
#include "host/commands.h"
#include "host/edit_run.h"
#include "host/export_target.h"
#include "host/file_run.h"
#include "host/image_file.h"
#include "host/json_writer.h"
#include "host/metadata_client.h"
#include "host/picture_types.h"
#include "host/run_report.h"
#include "host/tag_json.h"
#include "host/worker_handlers.h"

namespace {

// The pictures of an open file; false with the reason when they cannot be listed.
bool PicturesOf(ITagHandler& handler, std::vector<StoredPicture>& pictures, std::string& reason,
                ComPtr<ITagMetadata>* keep = nullptr) {
  // A plug-in without ITagMetadata gets a reason of its own, apart from one that offers it but
  // fails to list.
  ComPtr<ITagMetadata> metadata = MetadataOf(handler);
  if (!metadata) {
    reason = kNoMetadataReason;
    return false;
  }
  if (!ReadPictures(*metadata, pictures)) {
    reason = "the plug-in could not list the file's pictures";
    return false;
  }
  // Handed over only on success, so that a caller can go on to fetch bytes through the interface
  // that gave the indexes.
  if (keep) *keep = std::move(metadata);
  return true;
}

// Called by RunOverFiles for the files of a list run. Both output forms are built in one loop, and
// the report's mode decides which one is written.
void ListFile(WorkerHandlers& handlers, const std::string& path, RunReport& report) {
  std::string reason;
  ComPtr<ITagHandler> handler = handlers.Open(path, reason);
  std::vector<StoredPicture> pictures;
  // The test stops at the first failure, so `reason` comes either from opening the file or from
  // listing its pictures.
  if (!handler || !PicturesOf(*handler, pictures, reason)) return report.Failed(path, reason);
  // A file without pictures counts as done too: its text is the path alone, and its JSON has an
  // empty "pictures" array.
  ++report.counts.done;
  std::string items, text = path;
  for (const StoredPicture& picture : pictures) {
    items += (items.empty() ? "" : ", ") + PictureJson(picture);
    text += "\n  " + std::to_string(picture.index) + "  " + DescribePicture(picture);
  }
  if (!report.Json()) return report.Block(text);
  // The items are already JSON objects, so the array goes in with Raw; String would quote the
  // whole of it as text.
  report.Line(JsonObject()
                  .String("file", path)
                  .String("outcome", kOutcomeRead)
                  .Raw("pictures", "[" + items + "]")
                  .Text());
}

int ListPictures(const CommandLine& line, const std::vector<std::string>& operands,
                 Diagnostics& diagnostics) {
  if (operands.empty()) return UsageError("picture", "no file given", diagnostics);
  return RunOverFiles(line, operands, {"read", true, false}, ListFile, diagnostics);
}

// The bytes of the first picture of `type`; the exit status when there are none.
int FirstOfType(ITagHandler& handler, uint32_t type, StoredPicture& found, std::string& bytes,
                std::string& reason) {
  // Kept beyond PicturesOf because the bytes are fetched in a second step, by the index found in
  // the list.
  ComPtr<ITagMetadata> metadata;
  std::vector<StoredPicture> pictures;
  if (!PicturesOf(handler, pictures, reason, &metadata)) return kExitFailure;
  for (const StoredPicture& picture : pictures) {
    // A file may hold several pictures of one type, and the first in file order wins: with types
    // 4, 3, 3 and type 3 wanted, index 1 is taken.
    if (picture.record.pictureType != type) continue;
    found = picture;
    // When the bytes cannot be read the search ends here; a later picture of the same type is not
    // tried in its place.
    if (ReadPictureData(*metadata, picture.index, bytes)) return kExitSuccess;
    reason = "the plug-in could not give the picture's bytes";
    return kExitFailure;
  }
  // Having no such picture gets its own exit status, apart from kExitFailure for a file that could
  // not be read.
  reason = "the file has no picture of type " + PictureTypeName(type) + " (" +
           std::to_string(type) + ")";
  return kExitNoValue;
}

constexpr ExportNames kPictureNames = {"the picture", "the picture"};

int ExportPicture(const CommandLine& line, uint32_t type, const std::vector<std::string>& operands,
                  Diagnostics& diagnostics) {
  // The action and TYPE are already stripped from `operands`, so exactly one entry, the source
  // file, must be left.
  if (operands.size() != 1 || line.toPath.empty()) {
    return UsageError("picture", "export takes TYPE, one FILE and --to OUT", diagnostics);
  }
  // Supplies the part of the export that is particular to pictures: ExportFromFile receives the
  // bytes, the JSON description and an exit status from it. The JSON is filled in only on success,
  // since `picture` holds nothing useful otherwise.
  const ExportRead read = [type](ITagHandler& handler, std::string& bytes, std::string& json,
                                 std::string& reason) {
    StoredPicture picture;
    const int status = FirstOfType(handler, type, picture, bytes, reason);
    if (status == kExitSuccess) json = PictureJson(picture);
    return status;
  };
  return ExportFromFile(line, operands[0], line.toPath, kPictureNames, "picture", read,
                        diagnostics);
}

// Describes an edit to the pictures of one type. The type is set both in the change and in its
// tag, so that the two name the same pictures.
TagChange PictureChange(TagChange::Action action, uint32_t type) {
  TagChange change;
  change.action = action;
  change.pictureType = type;
  change.tag.target = TagTarget::kPictures;
  change.tag.pictureType = type;
  change.tag.name = PictureTypeName(type);
  return change;
}

int ChangePictures(const CommandLine& line, const std::string& action, uint32_t type,
                   const std::vector<std::string>& operands, Diagnostics& diagnostics) {
  if (operands.empty()) return UsageError("picture", "no file given", diagnostics);
  // Removal needs no image, so it leaves before --from and the description are checked.
  if (action == "remove") {
    return EditOperands(line, operands, {PictureChange(TagChange::Action::kRemovePictures, type)},
                        diagnostics);
  }
  if (line.fromPath.empty()) {
    return UsageError("picture", "import takes TYPE, FILE... and --from IMAGE", diagnostics);
  }
  // Checked before the image is read, so a bad description is reported without touching the disk.
  if (!IsValidUtf8(line.description)) {
    return UsageError("picture", "the description is not UTF-8 text", diagnostics);
  }
  TagChange change = PictureChange(TagChange::Action::kSetPicture, type);
  change.text = line.description;
  // The image is read once, ahead of the edit run, and the same bytes serve every operand. If it
  // cannot be read, the run never starts and no file is changed.
  if (!ReadImageFile(line.fromPath, change.bytes, diagnostics)) return kExitFailure;
  return EditOperands(line, operands, {change}, diagnostics);
}

}  // namespace

int RunPicture(const CommandLine& line, Diagnostics& diagnostics) {
  const std::vector<std::string>& operands = line.operands;
  const std::string action = operands.empty() ? std::string() : operands[0];
  // list takes no TYPE, so it is handled before one is demanded. The match proves that operands[0]
  // exists, which makes begin() + 1 valid.
  if (action == "list") {
    return ListPictures(line, std::vector<std::string>(operands.begin() + 1, operands.end()),
                        diagnostics);
  }
  // Unknown actions are turned away before TYPE is parsed, so a misspelt action is not reported as
  // a bad type.
  if (action != "export" && action != "import" && action != "remove") {
    return UsageError("picture", "give list, export, import or remove", diagnostics);
  }
  uint32_t type = 0;
  // The size test must come first: it guards operands[1] here and begin() + 2 below.
  if (operands.size() < 2 || !ParsePictureType(operands[1], type)) {
    return UsageError("picture", "give a picture TYPE: 0 to 20 or its name", diagnostics);
  }
  const std::vector<std::string> files(operands.begin() + 2, operands.end());
  if (action == "export") {
    // Export writes no change into the source file, so --dry-run is refused rather than ignored.
    if (line.dryRun) return UsageError("picture", "export changes no file", diagnostics);
    return ExportPicture(line, type, files, diagnostics);
  }
  return ChangePictures(line, action, type, files, diagnostics);
}
