// export and import: a file's comments as NAME=VALUE lines, the text form metaflac reads and
// writes, every name and repeat in file order where the plug-in lists them (ITagMetadata),
// else the host's tags. For many files, each file's lines live beside it in FILE.tags.
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/edit_run.h"
#include "host/export_target.h"
#include "host/file_bytes.h"
#include "host/file_problem.h"
#include "host/file_run.h"
#include "host/json_writer.h"
#include "host/metadata_client.h"
#include "host/run_report.h"
#include "host/tag_display.h"
#include "host/tag_json.h"
#include "host/tag_lines.h"
#include "host/worker_handlers.h"

namespace {

constexpr char kTagsSuffix[] = ".tags";
constexpr ExportNames kTagsNames = {"the tags", "the tags"};
constexpr char kStandardStream[] = "-";
// Far more than the tags of any file; a larger input is no tags file.
constexpr size_t kLargestTagsFile = 64u << 20;

// The tags that travel as text: every one with a value but the duration (which comes from
// the audio) and the cover (which is no text).
bool TravelsAsText(const TagInfo& info) {
  return info.tagClass == TagClass::kText || info.tagClass == TagClass::kInteger;
}

std::string TagsPathFor(const CommandLine& line, const std::string& file, bool importing) {
  const std::string& given = importing ? line.fromPath : line.toPath;
  return given.empty() ? file + kTagsSuffix : given;
}

// The host's tags as lines, and their JSON for the report.
void ReadTagLines(ITagHandler& handler, std::vector<TagLine>& lines, JsonObject& json) {
  for (const TagInfo& info : KnownTags()) {
    if (!TravelsAsText(info)) continue;
    const TagReading reading = ReadTag(handler, info.id);
    std::string value;
    if (!DisplayValue(info.tagClass, reading, value)) continue;
    lines.push_back({info.name, value});
    json.Raw(info.name, ReadingJson(info.tagClass, reading));
  }
}

// Every comment as a line, where the plug-in lists them; false when a read fails.
bool ReadCommentLines(ITagHandler& handler, std::vector<TagLine>& lines, std::string& json) {
  ComPtr<ITagMetadata> metadata = MetadataOf(handler);
  if (!metadata) return true;
  std::vector<StoredComment> comments;
  if (!ReadComments(*metadata, comments)) return false;
  lines.clear();
  for (const StoredComment& comment : comments) {
    lines.push_back({comment.name, comment.value});
    json += (json.empty() ? "" : ", ") +
            JsonObject().String("name", comment.name).String("value", comment.value).Text();
  }
  json = "[" + json + "]";
  return true;
}

// One file's export, as a worker hands it back for the report.
struct ExportResult {
  bool done = false;
  std::string subject;  // not done: the file at fault, the FLAC file or the tags file
  std::string reason;
  std::string output;  // done: lines for standard output, without the last line break
};

ExportResult Failed(const std::string& subject, const std::string& reason) {
  ExportResult result;
  result.subject = subject;
  result.reason = reason;
  return result;
}

ExportResult ExportOne(WorkerHandlers& handlers, const CommandLine& line, const std::string& path) {
  std::string reason;
  ComPtr<ITagHandler> handler = handlers.Open(path, reason);
  if (!handler) return Failed(path, reason);
  std::vector<TagLine> lines;
  JsonObject tags;
  std::string comments;
  ReadTagLines(*handler, lines, tags);
  if (!ReadCommentLines(*handler, lines, comments)) {
    return Failed(path, "the plug-in could not list the file's comments");
  }
  handler.reset();
  std::string text;
  if (!FormatTagLines(lines, text, reason)) return Failed(path, reason);
  const std::string target = TagsPathFor(line, path, false);
  ExportResult result;
  if (target == kStandardStream) {
    result.output = text.empty() ? text : text.substr(0, text.size() - 1);
  } else {
    reason = ExportRefusal(target, path, kTagsNames);
    if (!reason.empty() || !WriteExport(target, text, kTagsNames, reason)) {
      return Failed(target, reason);
    }
  }
  result.done = true;
  if (line.json) {
    JsonObject object;
    object.String("file", path)
        .String("outcome", kOutcomeExported)
        .String("to", target)
        .Raw("tags", tags.Text());
    if (!comments.empty()) object.Raw("comments", comments);
    result.output = object.Text();
  }
  return result;
}

void ExportFile(WorkerHandlers& handlers, const CommandLine& line, const std::string& path,
                RunReport& report) {
  const ExportResult result = ExportOne(handlers, line, path);
  if (!result.done) return report.Failed(result.subject, result.reason);
  ++report.counts.done;
  if (!result.output.empty()) report.Line(result.output);
}

// Standard input to its end.
bool ReadStandardInput(std::string& text, std::string& reason) {
  char buffer[1 << 14];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    text.append(buffer, got);
    if (text.size() > kLargestTagsFile) {
      reason = "too large for a tags file";
      return false;
    }
  }
  if (std::ferror(stdin)) reason = "standard input could not be read";
  return reason.empty();
}

// The changes of a tags file; with --clear, every comment goes first.
bool ChangesFromText(const std::string& text, bool clear, std::vector<TagChange>& changes,
                     std::string& reason) {
  std::vector<TagLine> lines;
  if (!ParseTagLines(text, lines, reason)) return false;
  changes = ImportChanges(lines, clear);
  return true;
}

bool ReadTagsFile(const std::string& path, std::string& text, std::string& reason) {
  if (path == kStandardStream) return ReadStandardInput(text, reason);
  if (!ReadFileOrReason(path, kLargestTagsFile + 1, text, reason)) return false;
  if (text.size() > kLargestTagsFile) reason = "too large for a tags file";
  return reason.empty();
}

}  // namespace

int RunExport(const CommandLine& line, Diagnostics& diagnostics) {
  const std::vector<std::string>& operands = line.operands;
  if (operands.empty()) return UsageError("export", "no file given", diagnostics);
  if (line.dryRun)
    return UsageError("export", "export changes no file; --dry-run is not for it", diagnostics);
  if (!line.toPath.empty() &&
      (operands.size() != 1 || KindOfPath(operands[0]) == PathKind::kDirectory)) {
    return UsageError("export", "--to takes one FILE, not several or a folder", diagnostics);
  }
  if (line.json && line.toPath == kStandardStream) {
    return UsageError("export", "--json and --to - would both write to standard output",
                      diagnostics);
  }
  const FileWork work = [&line](WorkerHandlers& handlers, const std::string& path,
                                RunReport& file) { ExportFile(handlers, line, path, file); };
  const bool onOutput = line.json || line.toPath == kStandardStream;
  return RunOverFiles(line, operands, {"exported", onOutput, true}, work, diagnostics);
}

int RunImport(const CommandLine& line, Diagnostics& diagnostics) {
  if (line.operands.empty()) return UsageError("import", "no file given", diagnostics);
  if (line.fromPath.empty()) {
    const ChangesFor beside = [&line](const std::string& path, std::vector<TagChange>& changes,
                                      std::string& reason) {
      const std::string tagsPath = TagsPathFor(line, path, true);
      std::string text;
      if (ReadTagsFile(tagsPath, text, reason) &&
          ChangesFromText(text, line.clear, changes, reason)) {
        return true;
      }
      reason = tagsPath + ": " + reason;
      return false;
    };
    return EditOperands(line, line.operands, beside, diagnostics);
  }
  // One tags file for every file: read and checked before any file is touched.
  std::string text, reason;
  std::vector<TagChange> changes;
  if (!ReadTagsFile(line.fromPath, text, reason) ||
      !ChangesFromText(text, line.clear, changes, reason)) {
    diagnostics.Report(line.fromPath == kStandardStream ? "standard input" : line.fromPath, reason);
    return kExitFailure;
  }
  return EditOperands(line, line.operands, changes, diagnostics);
}
