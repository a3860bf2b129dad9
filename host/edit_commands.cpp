// set, remove and cover: the commands that change files. Every change is checked before
// any file is touched, so that a mistake on the command line changes nothing.
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/edit_run.h"
#include "host/file_bytes.h"
#include "host/file_list.h"
#include "host/file_target.h"
#include "host/image_header.h"
#include "host/tag_reader.h"

namespace {

// A FLAC metadata block holds at most 2^24 - 1 bytes; the picture block's own fields take
// some of them.
constexpr size_t LargestCover = (1u << 24) - 1 - 1024;

bool IsAssignment(const std::string& arg) {
  const size_t equals = arg.find('=');
  return equals != std::string::npos && LooksLikeTagName(arg.substr(0, equals));
}

bool IsKnownTag(const std::string& arg) {
  TagRef tag;
  return ResolveTag(arg, tag);
}

// Splits "FILE... X..." where the last operand is always an X and the ones before it are
// taken as X while `isTagArgument` holds for them; the rest are files.
size_t FirstTagArgument(const std::vector<std::string>& operands,
                        bool (*isTagArgument)(const std::string&)) {
  size_t first = operands.size() - 1;
  while (first > 0 && isTagArgument(operands[first - 1])) --first;
  return first;
}

// A refusal of the command line, reported against every file operand.
int RefuseForAll(const std::vector<std::string>& files, const std::string& reason,
                 Diagnostics& diagnostics) {
  for (const std::string& file : files) diagnostics.Report(file, reason);
  return ExitFailure;
}

int Edit(const CommandLine& line, const std::vector<std::string>& operands,
         const std::vector<TagChange>& changes, Diagnostics& diagnostics) {
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return ExitFailure;
  const FileList list = ExpandOperands(operands, diagnostics);
  const bool summarise = list.fromFolder || list.files.size() > 1;
  const int status = EditFiles(catalog, list.files, changes, summarise, diagnostics);
  return list.complete ? status : ExitFailure;
}

// Parses the tag arguments with `parse`; false after reporting the first refusal.
template <typename Parse>
bool ParseChanges(const std::vector<std::string>& files, const std::vector<std::string>& args,
                  Parse parse, std::vector<TagChange>& changes, Diagnostics& diagnostics) {
  for (const std::string& arg : args) {
    TagChange change;
    std::string reason, detail;
    if (!parse(arg, change, reason, detail)) {
      RefuseForAll(files, reason + " (" + detail + ")", diagnostics);
      return false;
    }
    changes.push_back(change);
  }
  return true;
}

bool ReadCoverImage(const std::string& path, std::string& bytes, Diagnostics& diagnostics) {
  std::string reason;
  ImageHeader header;
  if (KindOfPath(path) != PathKind::RegularFile) {
    reason = PathIsPresent(path) ? "not a file" : "no such file";
  } else if (!ReadWholeFile(path, bytes)) {
    reason = "the image could not be read";
  } else if (bytes.empty()) {
    reason = "the image file is empty";
  } else if (!ReadImageHeader(bytes, header)) {
    reason = "not a PNG, JPEG or GIF image";
  } else if (bytes.size() > LargestCover) {
    reason = "the image is too large for a FLAC file";
  }
  if (!reason.empty()) diagnostics.Report(path, reason);
  return reason.empty();
}

int ExportCover(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.size() != 1) return UsageError("cover", "--export takes one FILE", diagnostics);
  const std::string& path = line.operands[0];
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return ExitFailure;
  std::string reason;
  const PluginModule* plugin = PluginForFile(catalog, path, reason);
  ComPtr<ITagHandler> handler = plugin ? OpenInPlugin(*plugin, path, reason) : nullptr;
  const TagReading cover = handler ? ReadCover(*handler) : TagReading();
  if (handler && !cover.HasValue()) reason = "the file has no cover";
  if (!reason.empty()) {
    diagnostics.Report(path, reason);
    return ExitFailure;
  }
  if (!WriteWholeFile(line.exportPath, cover.bytes)) {
    diagnostics.Report(line.exportPath, "the image could not be written");
    return ExitFailure;
  }
  return ExitSuccess;
}

}  // namespace

int RunSet(const CommandLine& line, Diagnostics& diagnostics) {
  const std::vector<std::string>& operands = line.operands;
  if (operands.size() < 2 || operands.back().find('=') == std::string::npos) {
    return UsageError("set", "give FILE... and then TAG=VALUE...", diagnostics);
  }
  const size_t split = FirstTagArgument(operands, IsAssignment);
  const std::vector<std::string> files(operands.begin(), operands.begin() + split);
  const std::vector<std::string> args(operands.begin() + split, operands.end());
  if (files.empty()) return UsageError("set", "no file given", diagnostics);
  std::vector<TagChange> changes;
  if (!ParseChanges(files, args, ParseAssignment, changes, diagnostics)) return ExitFailure;
  return Edit(line, files, changes, diagnostics);
}

int RunRemove(const CommandLine& line, Diagnostics& diagnostics) {
  const std::vector<std::string>& operands = line.operands;
  if (operands.size() < 2) return UsageError("remove", "give FILE... and then TAG...", diagnostics);
  const size_t split = FirstTagArgument(operands, IsKnownTag);
  const std::vector<std::string> files(operands.begin(), operands.begin() + split);
  const std::vector<std::string> args(operands.begin() + split, operands.end());
  if (files.empty()) return UsageError("remove", "no file given", diagnostics);
  std::vector<TagChange> changes;
  if (!ParseChanges(files, args, ParseRemoval, changes, diagnostics)) return ExitFailure;
  return Edit(line, files, changes, diagnostics);
}

int RunCover(const CommandLine& line, Diagnostics& diagnostics) {
  const int actions = !line.exportPath.empty() + !line.importPath.empty() + line.clear;
  if (actions != 1) {
    return UsageError("cover", "give exactly one of --export, --import and --clear", diagnostics);
  }
  if (line.operands.empty()) return UsageError("cover", "no file given", diagnostics);
  if (!line.exportPath.empty()) return ExportCover(line, diagnostics);
  TagChange change;
  ResolveTag("COVER", change.tag);
  change.action = line.clear ? TagChange::Action::ClearCover : TagChange::Action::SetCover;
  if (!line.clear && !ReadCoverImage(line.importPath, change.bytes, diagnostics)) {
    return ExitFailure;
  }
  return Edit(line, line.operands, {change}, diagnostics);
}
