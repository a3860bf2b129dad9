#include "host/run_report.h"

#include <cstdio>

#include "host/json_writer.h"

const char kOutcomeChanged[] = "changed";
const char kOutcomeUnchanged[] = "unchanged";
const char kOutcomeFailed[] = "failed";
const char kOutcomeSkipped[] = "skipped";
const char kOutcomeRead[] = "read";
const char kOutcomeNoValue[] = "no_value";
const char kOutcomeExported[] = "exported";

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
  if (json_) Line(ProblemJson(file, kOutcomeFailed, reason));
}

void RunReport::Skipped(const std::string& file, const std::string& reason) {
  ++counts.skipped;
  diagnostics_.Report(file, reason + "; skipped");
  if (json_) Line(ProblemJson(file, kOutcomeSkipped, reason));
}

void RunReport::Line(const std::string& text) {
  diagnostics_.BeforeOutput();
  std::fputs((text + "\n").c_str(), stdout);
}
