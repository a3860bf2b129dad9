/*
 * Gathers the results, failures and counts of a run over many files. Every entry passes through
 * Write, which puts it out at once when the report has a Diagnostics and otherwise keeps it. Put
 * then replays a kept report into another one, so a file's report can be filled without touching
 * the output.
 */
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

// `finished` must not exceed `total`: the difference is unsigned and would wrap. With 3 of 10
// finished, the other 7 are named as not opened.
std::string InterruptedNotice(size_t finished, size_t total) {
  return "interrupted: " + std::to_string(finished) + " of " + std::to_string(total) +
         " files done; the other " + std::to_string(total - finished) + " were not opened";
}

void RunReport::Failed(const std::string& file, const std::string& reason) {
  ++counts.failed;
  Write({EntryKind::kProblem, file, reason});
  if (json_) Line(ProblemJson(file, kOutcomeFailed, reason));
}

void RunReport::Skipped(const std::string& file, const std::string& reason) {
  ++counts.skipped;
  // Only the worded message needs "; skipped"; the JSON object says so in its outcome and takes
  // the bare reason.
  Write({EntryKind::kProblem, file, reason + "; skipped"});
  if (json_) Line(ProblemJson(file, kOutcomeSkipped, reason));
}

void RunReport::Line(const std::string& text) {
  Write({EntryKind::kLine, std::string(), text});
}

void RunReport::Block(const std::string& text) {
  Write({EntryKind::kBlock, std::string(), text});
}

void RunReport::Put(const RunReport& file) {
  // Replayed through Write, not Failed or Skipped: those would count the file a second time and
  // repeat the JSON line that is already among the kept entries.
  for (const Entry& entry : file.kept_) Write(entry);
  counts.done += file.counts.done;
  counts.unchanged += file.counts.unchanged;
  counts.failed += file.counts.failed;
  counts.skipped += file.counts.skipped;
}

void RunReport::Write(const Entry& entry) {
  if (!diagnostics_) {
    kept_.push_back(entry);
    return;
  }
  if (entry.kind == EntryKind::kProblem) {
    diagnostics_->Report(entry.subject, entry.text);
    return;
  }
  diagnostics_->BeforeOutput();
  // Worked out before blockWritten_ changes, so the first block gets no empty line above it and
  // each later one does, whichever file it came from.
  const bool apart = entry.kind == EntryKind::kBlock && blockWritten_;
  blockWritten_ = blockWritten_ || entry.kind == EntryKind::kBlock;
  std::fputs(((apart ? "\n" : "") + entry.text + "\n").c_str(), stdout);
}
