// The files a command works on: each operand as given, and for a folder every *.flac file
// beneath it (letter case ignored), in sorted order. The walk follows symbolic links to
// files and to folders; a link back to a folder above it is not followed again, and a file
// reached by two names is used once. Entries that cannot be used are listed as skipped,
// each with its reason, so that every entry is accounted for.
#pragma once

#include <string>
#include <vector>

#include "host/diagnostics.h"

struct SkippedEntry {
  std::string path;
  std::string reason;
};

struct FileList {
  std::vector<std::string> files;
  std::vector<SkippedEntry> skipped;  // in the order met
  bool fromFolder = false;            // some operand was a folder
  bool complete = true;               // false when a folder held no FLAC files (reported)
};

// A file named twice is kept once, where it first appears. Operands that name nothing are
// kept, so that each is reported by the plug-in in its turn. Skipped entries are: a folder
// that cannot be read, a broken or looping link, a *.flac entry that is not a regular file or
// has a name the plug-in cannot be given. No file is opened: a file that cannot be read is
// the plug-in's to report.
FileList ExpandOperands(const std::vector<std::string>& operands, Diagnostics& diagnostics);
