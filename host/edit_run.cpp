#include "host/edit_run.h"

#include <cstdint>
#include <cstdio>

#include "core/decimal.h"
#include "host/command_support.h"
#include "host/commands.h"
#include "host/error_text.h"
#include "host/file_problem.h"
#include "host/file_target.h"
#include "host/flac_check.h"
#include "host/json_writer.h"
#include "host/progress_bar.h"
#include "host/run_report.h"
#include "host/tag_display.h"
#include "host/tag_json.h"
#include "host/text_escape.h"
#include "platform/console.h"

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
  return tag.tagClass == TagClass::kCover ? ReadCover(handler) : ReadTag(handler, tag.id);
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

const TagReading& ReadingOf(const std::vector<TagValues>& tags, const TagRef& tag) {
  for (const TagValues& values : tags) {
    if (values.tag.id == tag.id) return values.before;
  }
  static const TagReading none;
  return none;
}

bool IsCommentTag(const TagRef& tag) {
  return tag.known && (tag.tagClass == TagClass::kText || tag.tagClass == TagClass::kInteger);
}

// Whether the file already is as the change leaves it, so that a commit has nothing to write.
// The plug-in compares a new value as it reads the old one, so its reading decides, except
// where the file's own comment block must confirm it: "no value" may still hide a comment
// that the change would delete or write, and a number that reads the same may be one the
// plug-in writes anew (a negative one reads as its 32-bit form).
bool AlreadyHolds(const TagChange& change, const TagReading& before, const FlacMetadata& file) {
  if (before.result != TagResultOk && before.result != TagResultNoValue) return false;
  if (!ReadingShows(change, before)) return false;
  const std::string* value = nullptr;
  uint64_t number = 0;
  switch (change.action) {
    case TagChange::Action::kSetText:
      if (!change.text.empty()) return true;
      return IsCommentTag(change.tag) && file.commentsSeen &&
             file.Count(change.tag.name, &value) == 1 && value->empty();
    case TagChange::Action::kSetNumber:
      // Digits only, so "007" holds 7.
      return IsCommentTag(change.tag) && file.commentsSeen &&
             file.Count(change.tag.name, &value) == 1 &&
             ParseDecimal(*value, static_cast<uint64_t>(INT64_MAX), number) &&
             number == static_cast<uint64_t>(change.number);
    case TagChange::Action::kSetCover:
      return true;
    case TagChange::Action::kRemove:
      return IsCommentTag(change.tag) && file.commentsSeen && file.Count(change.tag.name) == 0;
    case TagChange::Action::kClearCover:
      return !file.frontCover;
  }
  return false;
}

bool AllAlreadyHold(const std::vector<TagChange>& changes, const std::vector<TagValues>& tags,
                    const FlacMetadata& file) {
  for (size_t i = 0; i < changes.size(); ++i) {
    // Only the last change of a tag counts: "TITLE=a TITLE=b" leaves b.
    if (ChangedAgainLater(changes, i)) continue;
    if (!AlreadyHolds(changes[i], ReadingOf(tags, changes[i].tag), file)) return false;
  }
  return true;
}

// Whether the metadata, read after the commit, show the change as the plug-in reads it: one
// comment of the name with the value, or none for a removal; a front cover of exactly the
// image, or none. False where they cannot tell (repeats, unknown tags): the plug-in is asked
// then.
bool ShownInMetadata(const std::string& path, const TagChange& change, const FlacMetadata& file) {
  if (change.action == TagChange::Action::kClearCover) return !file.frontCover;
  if (change.action == TagChange::Action::kSetCover) {
    std::string cover;
    return ReadFrontCover(path, file, cover) && cover == change.bytes;
  }
  if (!IsCommentTag(change.tag) || !file.commentsSeen) return false;
  const std::string* value = nullptr;
  const size_t count = file.Count(change.tag.name, &value);
  switch (change.action) {
    case TagChange::Action::kSetText:
      // "TAG=" reads as no value either way.
      if (change.text.empty()) return count == 0 || (count == 1 && value->empty());
      return count == 1 && *value == change.text;
    case TagChange::Action::kSetNumber:
      return count == 1 && *value == std::to_string(change.number);
    case TagChange::Action::kRemove:
      return count == 0;
    case TagChange::Action::kSetCover:
    case TagChange::Action::kClearCover:
      break;
  }
  return false;
}

bool AllShownInMetadata(const std::string& path, const std::vector<TagChange>& changes,
                        const FlacMetadata& file) {
  for (size_t i = 0; i < changes.size(); ++i) {
    if (!ChangedAgainLater(changes, i) && !ShownInMetadata(path, changes[i], file)) return false;
  }
  return true;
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
    if (!removal && !bytesChanged) return kNotWritten;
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

EditResult EditFile(const PluginCatalog& catalog, const std::string& path,
                    const std::vector<TagChange>& changes, bool dryRun) {
  std::string reason;
  // The check reads the metadata only, never the audio; what it saw stands for the file's
  // state before the commit.
  FlacMetadata before;
  const PluginModule* plugin =
      PluginForFile(catalog, path, reason, FlacCheckDepth::kContents, &before);
  if (!plugin) return Failure(reason);

  ComPtr<ITagHandler> handler = OpenInPlugin(*plugin, path, reason);
  if (!handler) return Failure(reason);
  EditResult result;
  result.tags = ReadBefore(*handler, changes);
  reason = ApplyAll(*handler, changes);
  if (!reason.empty()) return Failure(reason);
  // What the plug-in will write, read from its memory.
  ReadAfter(*handler, result.tags);
  if (dryRun) {
    // Dropping the handler drops the changes.
    result.outcome =
        AnyReadingChanged(result.tags) ? EditOutcome::kChanged : EditOutcome::kUnchanged;
    return result;
  }
  // The load may have finished a commit cut short; then the check saw an older file.
  if (AllAlreadyHold(changes, result.tags, before) && StillAsSeen(path, before)) {
    // Nothing to write: the file is not opened for writing, and the changes go with the
    // handler.
    result.outcome = EditOutcome::kUnchanged;
    return result;
  }
  if (handler->CloseFile() != TagResultOk) {
    return Failure(WithReason(kNotWritten, WriteProblem(path, NewBytes(changes))));
  }
  handler.reset();

  const FlacVerdict after = InspectFlacFile(path, FlacCheckDepth::kContents);
  if (after.check == FlacCheck::kUnreadable) return Failure("the file could not be read");
  const bool afterSeen = after.check == FlacCheck::kFlac;
  const bool bytesChanged = !afterSeen || after.metadata != before;
  // The changes are read back from the metadata just read; only what they cannot show needs
  // the plug-in to load the file again.
  if (!afterSeen || !AllShownInMetadata(path, changes, after.metadata)) {
    reason = CheckInFile(*plugin, path, changes, bytesChanged, result.tags);
    if (!reason.empty()) return Failure(reason);
  }
  // A value that reads differently now is in bytes that differ, whatever the clock says.
  result.outcome = bytesChanged || AnyReadingChanged(result.tags) ? EditOutcome::kChanged
                                                                  : EditOutcome::kUnchanged;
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
    if (result.outcome == EditOutcome::kFailed) {
      report.Failed(path, result.reason);
      continue;
    }
    ++(result.outcome == EditOutcome::kChanged ? report.counts.done : report.counts.unchanged);
    if (options.json) {
      report.Line(EditJson(path, result, options.dryRun));
    } else if (options.dryRun) {
      report.Line(DryRunBlock(path, result.tags));
    }
  }
  progress.Finish();
  diagnostics.AttachProgress(nullptr);
  if (options.summarise && !options.json) report.Line(EditSummary(report.counts, options.dryRun));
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
  const int status = EditFiles(catalog, list, changesFor, options, diagnostics);
  return list.complete ? status : kExitFailure;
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
