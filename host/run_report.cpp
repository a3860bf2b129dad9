#include "host/run_report.h"

#include <cstdio>

#include "host/json_writer.h"

const char OutcomeChanged[] = "changed";
const char OutcomeUnchanged[] = "unchanged";
const char OutcomeFailed[] = "failed";
const char OutcomeSkipped[] = "skipped";
const char OutcomeRead[] = "read";
const char OutcomeNoValue[] = "no_value";
const char OutcomeExported[] = "exported";

std::string CountsLine(const std::vector<std::pair<size_t, std::string>>& counts) {
  std::string line;
  for (const auto& count : counts) {
    if (!line.empty()) line += ", ";
    line += std::to_string(count.first) + " " + count.second;
  }
  return line;
}

std::string EditSummary(const RunCounts& counts, bool dryRun) {
  return CountsLine({{counts.done, dryRun ? "would change" : "changed"},
                     {counts.unchanged, "unchanged"},
                     {counts.failed, "failed"},
                     {counts.skipped, "skipped"}}) +
         (dryRun ? " (dry run: nothing was written)" : "");
}

std::string ProblemJson(const std::string& file, const char* outcome, const std::string& error) {
  return JsonObject().String("file", file).String("outcome", outcome).String("error", error).Text();
}

void RunReport::Failed(const std::string& file, const std::string& reason) {
  ++counts.failed;
  diagnostics_.Report(file, reason);
  if (json_) Line(ProblemJson(file, OutcomeFailed, reason));
}

void RunReport::Skipped(const std::string& file, const std::string& reason) {
  ++counts.skipped;
  diagnostics_.Report(file, reason + "; skipped");
  if (json_) Line(ProblemJson(file, OutcomeSkipped, reason));
}

void RunReport::Line(const std::string& text) {
  diagnostics_.BeforeOutput();
  std::fputs((text + "\n").c_str(), stdout);
}
