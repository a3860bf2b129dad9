// A reading command's run over the files its operands name: the plug-ins loaded, the
// operands expanded, each file worked on in the pool, and the run closed with its counts and
// its exit status.
#pragma once

#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/diagnostics.h"
#include "host/file_pool.h"

struct FileRunStyle {
  const char* doneWord;  // the counts line's word for a file done: "read", "exported"
  bool resultsOnOutput;  // as PoolSettings has it
  bool countsWhenMany;   // the counts line closes a run over a folder or several files too
};

// Runs `work` on each file `operands` name. Without --json, the counts line closes a run cut
// short by an interrupt and, with countsWhenMany, a run over a folder or several files. The
// exit status: failure when --plugin's module cannot be used, interrupted, success when every
// file listed was done, else failure.
int RunOverFiles(const CommandLine& line, const std::vector<std::string>& operands,
                 const FileRunStyle& style, const FileWork& work, Diagnostics& diagnostics);
