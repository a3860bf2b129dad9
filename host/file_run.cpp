/*
 * Carries a command from its options to its exit status: the catalog is loaded first, so that an
 * unusable one ends the run before any operand is expanded, then the pool fills the report whose
 * counts decide the closing line and the status.
 */
#include "host/file_run.h"

#include "host/command_support.h"
#include "host/commands.h"
#include "host/file_list.h"
#include "host/run_report.h"

int RunOverFiles(const CommandLine& line, const std::vector<std::string>& operands,
                 const FileRunStyle& style, const FileWork& work, Diagnostics& diagnostics) {
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return kExitFailure;
  const FileList list = ExpandOperands(operands, diagnostics);
  RunReport report(diagnostics, line.json);
  PoolSettings settings;
  settings.jobs = line.jobs;
  settings.resultsOnOutput = style.resultsOnOutput;
  const bool finished = WorkOnFiles(catalog, list, settings, work, report, diagnostics);
  const bool many = list.fromFolder || operands.size() > 1;
  // The counts so far close an interrupted run too; set apart from a last block of results.
  if (!line.json && (!finished || (style.countsWhenMany && many))) {
    report.Block(CountsLine({{report.counts.done, style.doneWord},
                             {report.counts.failed, "failed"},
                             {report.counts.skipped, "skipped"}}));
  }
  if (!finished) return kExitInterrupted;
  // An interrupt has been answered above, so this judges full runs only: five files done and one
  // skipped still give kExitFailure, as does an incomplete list.
  const bool allDone = list.complete && report.counts.failed + report.counts.skipped == 0;
  return allDone ? kExitSuccess : kExitFailure;
}
