// Applying changes to many files: each file is opened in its plug-in, changed there and
// committed, and the plug-in says what the commit did: a file it had nothing to write to
// counts as unchanged. A plug-in that does not say leaves the values it read before and after
// the changes, and the file's size and modification time. A dry run makes the changes in the
// plug-in's memory only, reads back what they would give and drops them: nothing is written,
// and a file whose journal of a cut-short commit stands beside it is not opened at all (the
// open would finish that commit).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/diagnostics.h"
#include "host/file_list.h"
#include "host/plugin_catalog.h"
#include "host/tag_change.h"
#include "host/tag_reader.h"
#include "host/worker_handlers.h"

enum class EditOutcome { kChanged, kUnchanged, kFailed };

// The old and the new value of one tag that a run changes.
struct TagValues {
  TagRef tag;
  TagReading before;
  TagReading after;
};

struct EditResult {
  EditOutcome outcome = EditOutcome::kFailed;
  std::string reason;           // Failed: why, in the host's words
  std::vector<TagValues> tags;  // each tag changed, in the order first given
};

// One file, in the worker's handler of its plug-in. A failure before the commit leaves the
// file as it was: the plug-in's pending changes are dropped by the handler's next open.
EditResult EditFile(WorkerHandlers& handlers, const std::string& path,
                    const std::vector<TagChange>& changes, bool dryRun);

// The changes for one file: the same for every file, or (for import) its own. False with
// the reason when they cannot be had.
using ChangesFor = std::function<bool(const std::string& path, std::vector<TagChange>& changes,
                                      std::string& reason)>;

struct EditOptions {
  bool dryRun = false;
  bool json = false;       // one object per file on standard output
  bool summarise = false;  // the closing line (never with json)
  unsigned jobs = 0;       // files at a time; 0 for one per online core
};

// Every file, `jobs` at a time and reported in list order, skipped entries reported first,
// with a progress bar on a terminal. Without json, a dry run prints "old -> new" for each
// file. The exit status: 0, or 1 when any file failed or any entry was skipped, or 130 when
// an interrupt stopped the run (the closing line then counts the files done).
int EditFiles(const PluginCatalog& catalog, const FileList& list, const ChangesFor& changesFor,
              const EditOptions& options, Diagnostics& diagnostics);

// A whole command: the plug-ins of the command line loaded, the operands expanded (folders
// to their FLAC files) and every file edited; the closing line is written when a folder or
// more than one operand was given. The exit status of the command.
int EditOperands(const CommandLine& line, const std::vector<std::string>& operands,
                 const ChangesFor& changesFor, Diagnostics& diagnostics);
int EditOperands(const CommandLine& line, const std::vector<std::string>& operands,
                 const std::vector<TagChange>& changes, Diagnostics& diagnostics);
