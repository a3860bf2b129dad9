#include "host/edit_run.h"

#include <cstdint>
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/error_text.h"
#include "host/file_pool.h"
#include "host/file_target.h"
#include "host/json_writer.h"
#include "host/pending_journal.h"
#include "host/plugin_status.h"
#include "host/run_report.h"
#include "host/tag_display.h"
#include "host/tag_json.h"
#include "host/text_escape.h"
#include "platform/file_stamp.h"

namespace {

constexpr char kNotWritten[] = "the file could not be written";
constexpr size_t kNameColumn = 13;
constexpr char kArrow[] = " \xE2\x86\x92 ";  // " → "

EditResult Failure(const std::string& reason) {
  EditResult result;
  result.outcome = EditOutcome::kFailed;
  result.reason = reason;
  return result;
}

TagReading ReadValue(ITagHandler& handler, const TagRef& tag) {
  return ReadTarget(handler, tag);
}

bool SameReading(const TagReading& a, const TagReading& b) {
  if (a.HasValue() != b.HasValue()) return false;
  return !a.HasValue() || (a.kind == b.kind && a.bytes == b.bytes);
}

bool AnyReadingChanged(const std::vector<TagValues>& tags) {
  for (const TagValues& tag : tags) {
    if (!SameReading(tag.before, tag.after)) return true;
  }
  return false;
}

// Each tag the changes touch, once, with its value as the handler has it now.
std::vector<TagValues> ReadBefore(ITagHandler& handler, const std::vector<TagChange>& changes) {
  std::vector<TagValues> tags;
  for (const TagChange& change : changes) {
    bool seen = false;
    for (const TagValues& tag : tags) seen = seen || SameTarget(tag.tag, change.tag);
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

// The reason of a commit that failed, in the plug-in's words where it gives them.
std::string CommitFailure(ITagHandler& handler) {
  TagReason reason = TagReasonNone;
  std::string text;
  if (!PluginFailure(handler, reason, text) || text.empty()) return kNotWritten;
  // The plug-in's words for a failed write say so already.
  return reason == TagReasonWriteError ? text : WithReason(kNotWritten, text);
}

// What is left to go by with a plug-in that does not say what its commit did: the file's
// size and modification time (the plug-in leaves both alone when it writes nothing). Not
// known, it counts as moved.
bool StampMoved(const std::string& path, const FileStamp& before, bool knownBefore) {
  FileStamp after;
  return !knownBefore || !StampOfFile(path, after) || after != before;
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
        "\n  " + name + std::string(name.size() < kNameColumn ? kNameColumn - name.size() : 1, ' ');
    block += SameReading(tag.before, tag.after)
                 ? Shown(tag, tag.before) + " (unchanged)"
                 : Shown(tag, tag.before) + kArrow + Shown(tag, tag.after);
  }
  return block;
}

std::string EditJson(const std::string& path, const EditResult& result, bool dryRun) {
  JsonObject object;
  object.String("file", path)
      .String("outcome",
              result.outcome == EditOutcome::kChanged ? kOutcomeChanged : kOutcomeUnchanged);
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

EditResult EditFile(WorkerHandlers& handlers, const std::string& path,
                    const std::vector<TagChange>& changes, bool dryRun) {
  std::string reason;
  const PluginModule* plugin = PluginForFile(handlers.Catalog(), path, reason);
  if (!plugin) return Failure(reason);
  // The plug-in's open finishes a commit that was cut short, and that writes the file.
  if (dryRun && JournalStandsBeside(path)) return Failure(kJournalStandsReason);
  FileStamp before;
  const bool stamped = !plugin->OffersStatus() && StampOfFile(path, before);

  ComPtr<ITagHandler> handler = handlers.Open(path, reason);
  if (!handler) return Failure(reason);
  EditResult result;
  result.tags = ReadBefore(*handler, changes);
  reason = ApplyAll(*handler, changes);
  // The refused changes stay in the worker's handler until its next open drops them.
  if (!reason.empty()) return Failure(reason);
  // What the plug-in will write, read from its memory.
  ReadAfter(*handler, result.tags);
  const bool readingsChanged = AnyReadingChanged(result.tags);
  if (dryRun) {
    // The next open in the worker's handler drops the changes; nothing commits them before.
    result.outcome = readingsChanged ? EditOutcome::kChanged : EditOutcome::kUnchanged;
    return result;
  }
  if (handler->CloseFile() != TagResultOk) return Failure(CommitFailure(*handler));
  TagCommitOutcome outcome = TagCommitNothingToWrite;
  const bool written = PluginCommitOutcome(*handler, outcome)
                           ? outcome != TagCommitNothingToWrite
                           : readingsChanged || StampMoved(path, before, stamped);
  result.outcome = written ? EditOutcome::kChanged : EditOutcome::kUnchanged;
  return result;
}

int EditFiles(const PluginCatalog& catalog, const FileList& list, const ChangesFor& changesFor,
              const EditOptions& options, Diagnostics& diagnostics) {
  RunReport report(diagnostics, options.json);
  const FileWork edit = [&changesFor, &options](WorkerHandlers& handlers, const std::string& path,
                                                RunReport& file) {
    std::vector<TagChange> changes;
    std::string reason;
    if (!changesFor(path, changes, reason)) return file.Failed(path, reason);
    const EditResult result = EditFile(handlers, path, changes, options.dryRun);
    if (result.outcome == EditOutcome::kFailed) return file.Failed(path, result.reason);
    ++(result.outcome == EditOutcome::kChanged ? file.counts.done : file.counts.unchanged);
    if (options.json) {
      file.Line(EditJson(path, result, options.dryRun));
    } else if (options.dryRun) {
      file.Line(DryRunBlock(path, result.tags));
    }
  };
  PoolSettings settings;
  settings.jobs = options.jobs;
  // Results for each file on a terminal show the progress themselves.
  settings.resultsOnOutput = options.json || options.dryRun;
  const bool finished = WorkOnFiles(catalog, list, settings, edit, report, diagnostics);
  // The counts so far close an interrupted run too.
  if ((options.summarise || !finished) && !options.json) {
    report.Line(EditSummary(report.counts, options.dryRun));
  }
  if (!finished) return kExitInterrupted;
  return report.counts.failed + report.counts.skipped > 0 ? kExitFailure : kExitSuccess;
}

int EditOperands(const CommandLine& line, const std::vector<std::string>& operands,
                 const ChangesFor& changesFor, Diagnostics& diagnostics) {
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return kExitFailure;
  const FileList list = ExpandOperands(operands, diagnostics);
  EditOptions options;
  options.dryRun = line.dryRun;
  options.json = line.json;
  options.summarise = list.fromFolder || operands.size() > 1;
  options.jobs = line.jobs;
  const int status = EditFiles(catalog, list, changesFor, options, diagnostics);
  return list.complete || status == kExitInterrupted ? status : kExitFailure;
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
