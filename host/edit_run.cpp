#include "host/edit_run.h"

#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/file_bytes.h"
#include "host/file_list.h"
#include "host/file_target.h"
#include "host/progress_bar.h"
#include "platform/console.h"

namespace {

constexpr char NotWritten[] = "the file could not be written";

EditOutcome Fail(Diagnostics& diagnostics, const std::string& path, const std::string& reason) {
  diagnostics.Report(path, reason);
  return EditOutcome::Failed;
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

// Loads the file afresh and names the first change that it does not show, or gives empty.
std::string CheckInFile(const PluginModule& plugin, const std::string& path,
                        const std::vector<TagChange>& changes, bool bytesChanged) {
  std::string reason;
  ComPtr<ITagHandler> handler = OpenInPlugin(plugin, path, reason);
  if (!handler) return reason;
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

}  // namespace

EditOutcome EditFile(const PluginCatalog& catalog, const std::string& path,
                     const std::vector<TagChange>& changes, Diagnostics& diagnostics) {
  std::string reason;
  const PluginModule* plugin = PluginForFile(catalog, path, reason);
  if (!plugin) return Fail(diagnostics, path, reason);
  FileFingerprint before, after;
  if (!FingerprintFile(path, before)) return Fail(diagnostics, path, "the file could not be read");

  ComPtr<ITagHandler> handler = OpenInPlugin(*plugin, path, reason);
  if (!handler) return Fail(diagnostics, path, reason);
  reason = ApplyAll(*handler, changes);
  if (!reason.empty()) return Fail(diagnostics, path, reason);
  if (handler->CloseFile() != TagResultOk) return Fail(diagnostics, path, NotWritten);
  handler.reset();

  if (!FingerprintFile(path, after)) return Fail(diagnostics, path, "the file could not be read");
  reason = CheckInFile(*plugin, path, changes, after != before);
  if (!reason.empty()) return Fail(diagnostics, path, reason);
  return after != before ? EditOutcome::Changed : EditOutcome::Unchanged;
}

int EditFiles(const PluginCatalog& catalog, const std::vector<std::string>& files,
              const std::vector<TagChange>& changes, bool summarise, Diagnostics& diagnostics) {
  size_t counts[3] = {0, 0, 0};
  ProgressBar progress(files.size(), StandardErrorIsTerminal());
  diagnostics.AttachProgress(&progress);
  for (size_t i = 0; i < files.size(); ++i) {
    progress.Begin(i, files[i]);
    ++counts[static_cast<int>(EditFile(catalog, files[i], changes, diagnostics))];
  }
  progress.Finish();
  diagnostics.AttachProgress(nullptr);
  if (summarise) {
    const std::string line = std::to_string(counts[0]) + " changed, " + std::to_string(counts[1]) +
                             " unchanged, " + std::to_string(counts[2]) + " failed\n";
    std::fputs(line.c_str(), stdout);
  }
  return counts[static_cast<int>(EditOutcome::Failed)] > 0 ? ExitFailure : ExitSuccess;
}

int EditOperands(const CommandLine& line, const std::vector<std::string>& operands,
                 const std::vector<TagChange>& changes, Diagnostics& diagnostics) {
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return ExitFailure;
  const FileList list = ExpandOperands(operands, diagnostics);
  const bool summarise = list.fromFolder || operands.size() > 1;
  const int status = EditFiles(catalog, list.files, changes, summarise, diagnostics);
  return list.complete ? status : ExitFailure;
}
