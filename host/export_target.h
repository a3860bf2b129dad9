// Where an export writes what it took from a FLAC file: a file of its own, never that FLAC
// file, whose audio would be lost. cover --export and picture export take one thing from one
// file; export writes each file's tags.
#pragma once

#include <functional>
#include <string>

#include "core/com_ptr.h"
#include "host/command_line.h"
#include "host/diagnostics.h"
#include "tessary_plugin.h"

// What the messages call the bytes: `what` would be written over the FLAC file itself,
// `written` could not be written.
struct ExportNames {
  const char* what;
  const char* written;
};

// The reason an export to `to` from the FLAC file at `path` is refused before anything is
// read: `to` is that file. Empty when it is another.
std::string ExportRefusal(const std::string& to, const std::string& path, const ExportNames& names);

// Creates or replaces `to` with `bytes`; false with the reason to report for `to`.
bool WriteExport(const std::string& to, const std::string& bytes, const ExportNames& names,
                 std::string& reason);

// Takes from the open file the bytes to export and their JSON for the report; else returns
// the exit status with the reason.
using ExportRead = std::function<int(ITagHandler& handler, std::string& bytes, std::string& json,
                                     std::string& reason)>;

// Exports what `read` takes from the one FLAC file at `path` into `to`, reporting a failure
// and, with --json, the export with `read`'s JSON as `jsonKey`. Returns the exit status.
int ExportFromFile(const CommandLine& line, const std::string& path, const std::string& to,
                   const ExportNames& names, const char* jsonKey, const ExportRead& read,
                   Diagnostics& diagnostics);
