// Applying one list of changes to many files: each file is checked, changed through its
// plug-in, committed, then loaded again to see that the changes are in it. A file counts as
// changed when its bytes differ afterwards, so a change to the value it already had counts
// as unchanged.
#pragma once

#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/diagnostics.h"
#include "host/plugin_catalog.h"
#include "host/tag_change.h"

enum class EditOutcome { Changed, Unchanged, Failed };

// One file. Failures are reported through `diagnostics`. A failure before the commit leaves
// the file as it was: the plug-in's pending changes are dropped with its handler.
EditOutcome EditFile(const PluginCatalog& catalog, const std::string& path,
                     const std::vector<TagChange>& changes, Diagnostics& diagnostics);

// Every file in turn, with a progress bar on a terminal and, when `summarise`, the closing
// line "N changed, N unchanged, N failed" on standard output. The exit status: 0, or 1 when
// any file failed.
int EditFiles(const PluginCatalog& catalog, const std::vector<std::string>& files,
              const std::vector<TagChange>& changes, bool summarise, Diagnostics& diagnostics);

// A whole command: the plug-ins of the command line loaded, the operands expanded (folders
// to their FLAC files) and every file edited; the closing line is written when a folder or
// more than one operand was given. The exit status of the command.
int EditOperands(const CommandLine& line, const std::vector<std::string>& operands,
                 const std::vector<TagChange>& changes, Diagnostics& diagnostics);
