// The files a command works on: each operand as given, and for a folder every *.flac file
// beneath it (letter case ignored), in sorted order. Links to folders are not followed on
// Linux; on Windows, where the walk follows them, a folder is never entered again beneath
// itself.
#pragma once

#include <string>
#include <vector>

#include "host/diagnostics.h"

struct FileList {
  std::vector<std::string> files;
  bool fromFolder = false;  // some operand was a folder
  bool complete = true;     // false when a folder was reported as unreadable or empty
};

// A file named twice is kept once, where it first appears. Operands that name nothing are
// kept, so that each is reported as "no such file" in its turn. A folder without FLAC
// files, or one that cannot be read, is reported here.
FileList ExpandOperands(const std::vector<std::string>& operands, Diagnostics& diagnostics);
