#include "host/edit_run.h"

#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/error_text.h"
#include "host/file_bytes.h"
#include "host/file_problem.h"
#include "host/file_target.h"
#include "host/json_writer.h"
#include "host/progress_bar.h"
#include "host/run_report.h"
#include "host/tag_display.h"
#include "host/tag_json.h"
#include "host/text_escape.h"
#include "platform/console.h"

namespace {

constexpr char NotWritten[] = "the file could not be written";
constexpr size_t NameColumn = 13;
constexpr char Arrow[] = " \xE2\x86\x92 ";  // " → "

EditResult Failure(const std::string& reason) {
  EditResult result;
  result.outcome = EditOutcome::Failed;
  result.reason = reason;
  return result;
}

TagReading ReadValue(ITagHandler& handler, const TagRef& tag) {
  return tag.tagClass == TagClass::Cover ? ReadCover(handler) : ReadTag(handler, tag.id);
}

bool SameReading(const TagReading& a, const TagReading& b) {
  if (a.HasValue() != b.HasValue()) return false;
  return !a.HasValue() || (a.kind == b.kind && a.bytes == b.bytes);
}

// Each tag the changes touch, once, with its value as the handler has it now.
std::vector<TagValues> ReadBefore(ITagHandler& handler, const std::vector<TagChange>& changes) {
  std::vector<TagValues> tags;
  for (const TagChange& change : changes) {
    bool seen = false;
    for (const TagValues& tag : tags) seen = seen || tag.tag.id == change.tag.id;
    if (!seen) tags.push_back({change.tag, ReadValue(handler, change.tag), TagReading()});
  }
  return tags;
}

void ReadAfter(ITagHandler& handler, std::vector<TagValues>& tags) {
  for (TagValues& tag : tags) tag.after = ReadValue(handler, tag.tag);
}

// Hands every change to the handler; the first refusal is the reason for failing.
std::string ApplyAll(ITagHandler& handler, const std::vector<TagChange>& changes) {
  for (const TagChange& change : changes) {
    const std::string refusal = ApplyChange(handler, change);
    if (!refusal.empty()) return refusal + " (" + DescribeChange(change, refusal) + ")";
  }
  return std::string();
}

bool ChangedAgainLater(const std::vector<TagChange>& changes, size_t index) {
  for (size_t later = index + 1; later < changes.size(); ++later) {
    if (changes[later].tag.id == changes[index].tag.id) return true;
  }
  return false;
}

// Loads the file afresh, reads the new values and names the first change that it does not
// show, or gives empty.
std::string CheckInFile(const PluginModule& plugin, const std::string& path,
                        const std::vector<TagChange>& changes, bool bytesChanged,
                        std::vector<TagValues>& tags) {
  std::string reason;
  ComPtr<ITagHandler> handler = OpenInPlugin(plugin, path, reason);
  if (!handler) return reason;
  ReadAfter(*handler, tags);
  for (size_t i = 0; i < changes.size(); ++i) {
    const TagChange& change = changes[i];
    // Only the last change of a tag can show: "TITLE=a TITLE=b" leaves b.
    if (ChangedAgainLater(changes, i) || ChangeIsInFile(*handler, change)) continue;
    const bool removal = IsRemoval(change);
    if (!removal && !bytesChanged) return NotWritten;
    reason = removal ? "the tag could not be removed from the file (" + change.tag.name + ")"
                     : "the new value did not reach the file (" + DescribeChange(change) + ")";
    // The failure must not read as though the file were as it was.
    return bytesChanged ? reason + "; the file was changed all the same" : reason;
  }
  return std::string();
}

uint64_t NewBytes(const std::vector<TagChange>& changes) {
  uint64_t bytes = 0;
  for (const TagChange& change : changes) bytes += change.text.size() + change.bytes.size();
  return bytes;
}

std::string Shown(const TagValues& tag, const TagReading& reading) {
  std::string text;
  return DisplayValue(tag.tag.tagClass, reading, text) ? EscapedForLine(text) : "(no value)";
}

// The file, then "  NAME  old → new" for each tag, or "  NAME  value (unchanged)".
std::string DryRunBlock(const std::string& path, const std::vector<TagValues>& tags) {
  std::string block = path;
  for (const TagValues& tag : tags) {
    const std::string& name = tag.tag.name;
    block +=
        "\n  " + name + std::string(name.size() < NameColumn ? NameColumn - name.size() : 1, ' ');
    block += SameReading(tag.before, tag.after)
                 ? Shown(tag, tag.before) + " (unchanged)"
                 : Shown(tag, tag.before) + Arrow + Shown(tag, tag.after);
  }
  return block;
}

std::string EditJson(const std::string& path, const EditResult& result, bool dryRun) {
  JsonObject object;
  object.String("file", path)
      .String("outcome",
              result.outcome == EditOutcome::Changed ? OutcomeChanged : OutcomeUnchanged);
  if (dryRun) object.Raw("dry_run", "true");
  JsonObject tags;
  for (const TagValues& tag : result.tags) {
    tags.Raw(tag.tag.name, JsonObject()
                               .Raw("old", ReadingJson(tag.tag.tagClass, tag.before))
                               .Raw("new", ReadingJson(tag.tag.tagClass, tag.after))
                               .Text());
  }
  return object.Raw("tags", tags.Text()).Text();
}

}  // namespace

EditResult EditFile(const PluginCatalog& catalog, const std::string& path,
                    const std::vector<TagChange>& changes, bool dryRun) {
  std::string reason;
  const PluginModule* plugin = PluginForFile(catalog, path, reason, FlacCheckDepth::Contents);
  if (!plugin) return Failure(reason);
  FileFingerprint before, after;
  if (!FingerprintFile(path, before)) return Failure("the file could not be read");

  ComPtr<ITagHandler> handler = OpenInPlugin(*plugin, path, reason);
  if (!handler) return Failure(reason);
  EditResult result;
  result.tags = ReadBefore(*handler, changes);
  reason = ApplyAll(*handler, changes);
  if (!reason.empty()) return Failure(reason);
  if (dryRun) {
    // What the plug-in would write, read from its memory; dropping the handler drops it.
    ReadAfter(*handler, result.tags);
    result.outcome = EditOutcome::Unchanged;
    for (const TagValues& tag : result.tags) {
      if (!SameReading(tag.before, tag.after)) result.outcome = EditOutcome::Changed;
    }
    return result;
  }
  if (handler->CloseFile() != TagResultOk) {
    return Failure(WithReason(NotWritten, WriteProblem(path, NewBytes(changes))));
  }
  handler.reset();

  if (!FingerprintFile(path, after)) return Failure("the file could not be read");
  reason = CheckInFile(*plugin, path, changes, after != before, result.tags);
  if (!reason.empty()) return Failure(reason);
  result.outcome = after != before ? EditOutcome::Changed : EditOutcome::Unchanged;
  return result;
}

int EditFiles(const PluginCatalog& catalog, const FileList& list, const ChangesFor& changesFor,
              const EditOptions& options, Diagnostics& diagnostics) {
  RunReport report(diagnostics, options.json);
  for (const SkippedEntry& entry : list.skipped) report.Skipped(entry.path, entry.reason);
  const bool perFileOutput = options.json || options.dryRun;
  // Results for each file on a terminal show the progress themselves.
  ProgressBar progress(list.files.size(),
                       StandardErrorIsTerminal() && !(perFileOutput && StandardOutputIsTerminal()));
  diagnostics.AttachProgress(&progress);
  for (size_t i = 0; i < list.files.size(); ++i) {
    const std::string& path = list.files[i];
    progress.Begin(i, path);
    std::vector<TagChange> changes;
    std::string reason;
    if (!changesFor(path, changes, reason)) {
      report.Failed(path, reason);
      continue;
    }
    const EditResult result = EditFile(catalog, path, changes, options.dryRun);
    if (result.outcome == EditOutcome::Failed) {
      report.Failed(path, result.reason);
      continue;
    }
    ++(result.outcome == EditOutcome::Changed ? report.counts.done : report.counts.unchanged);
    if (options.json) {
      report.Line(EditJson(path, result, options.dryRun));
    } else if (options.dryRun) {
      report.Line(DryRunBlock(path, result.tags));
    }
  }
  progress.Finish();
  diagnostics.AttachProgress(nullptr);
  if (options.summarise && !options.json) report.Line(EditSummary(report.counts, options.dryRun));
  return report.counts.failed + report.counts.skipped > 0 ? ExitFailure : ExitSuccess;
}

int EditOperands(const CommandLine& line, const std::vector<std::string>& operands,
                 const ChangesFor& changesFor, Diagnostics& diagnostics) {
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return ExitFailure;
  const FileList list = ExpandOperands(operands, diagnostics);
  EditOptions options;
  options.dryRun = line.dryRun;
  options.json = line.json;
  options.summarise = list.fromFolder || operands.size() > 1;
  const int status = EditFiles(catalog, list, changesFor, options, diagnostics);
  return list.complete ? status : ExitFailure;
}

int EditOperands(const CommandLine& line, const std::vector<std::string>& operands,
                 const std::vector<TagChange>& changes, Diagnostics& diagnostics) {
  const ChangesFor same = [&changes](const std::string&, std::vector<TagChange>& out,
                                     std::string&) {
    out = changes;
    return true;
  };
  return EditOperands(line, operands, same, diagnostics);
}
