// The files of a run worked on by several workers at once, each with its own tag handlers.
// Each file's messages and results are kept in a report of its own and put out in the order
// the files were listed, whatever order they finish in, so that the output of any number of
// workers is the output of one. An interrupt (Ctrl-C) lets the files in hand finish, starts
// no other, and says how far the run got.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "host/diagnostics.h"
#include "host/file_list.h"
#include "host/plugin_catalog.h"
#include "host/run_report.h"
#include "host/worker_handlers.h"

// One file of a run, opened through the worker's handlers, with all it has to say in
// `report`. It runs on a worker's thread: it touches nothing the other files share.
using FileWork =
    std::function<void(WorkerHandlers& handlers, const std::string& path, RunReport& report)>;

struct PoolSettings {
  unsigned jobs = 0;             // workers; 0 for one per online core
  bool resultsOnOutput = false;  // each file gives results on standard output (a terminal
                                 // showing them needs no progress bar)
};

// The workers of a run: `asked`, or one per online core for 0, and never more than the files.
unsigned WorkerCount(unsigned asked, size_t files);

// Reports the skipped entries of `list`, then works on its files, putting each file's report
// into `report` in list order, with a progress bar on a terminal. False when an interrupt
// stopped the run before every file was started: the notice is written then, and the files
// never started were not opened.
bool WorkOnFiles(const PluginCatalog& catalog, const FileList& list, const PoolSettings& settings,
                 const FileWork& work, RunReport& report, Diagnostics& diagnostics);
