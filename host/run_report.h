// What a command over many files reports: each failure and each skipped entry on standard
// error (and as a JSON object on standard output with --json), results on standard output,
// and the counts for the closing line. The report of one file, made on a worker thread, holds
// what it would write until the run's report puts it out in the order of the files.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/diagnostics.h"

// Outcomes as JSON names them.
extern const char kOutcomeChanged[];
extern const char kOutcomeUnchanged[];
extern const char kOutcomeFailed[];
extern const char kOutcomeSkipped[];
extern const char kOutcomeRead[];
extern const char kOutcomeNoValue[];
extern const char kOutcomeExported[];

struct RunCounts {
  size_t done = 0;  // changed, read or exported
  size_t unchanged = 0;
  size_t failed = 0;
  size_t skipped = 0;
};

// "3 changed, 1 unchanged, 0 failed, 2 skipped", with the counts in the order given.
std::string CountsLine(const std::vector<std::pair<size_t, std::string>>& counts);

// The closing line of set, remove, cover and import; a dry run says what would change.
std::string EditSummary(const RunCounts& counts, bool dryRun);

// {"file": ..., "outcome": ..., "error": ...}
std::string ProblemJson(const std::string& file, const char* outcome, const std::string& error);

// The notice of a run cut short by an interrupt: how many of the files were done.
std::string InterruptedNotice(size_t finished, size_t total);

class RunReport {
 public:
  // The run's report, which writes at once.
  RunReport(Diagnostics& diagnostics, bool json) : diagnostics_(&diagnostics), json_(json) {}
  // One file's report, which keeps what it is given for Put.
  explicit RunReport(bool json) : json_(json) {}

  // A file that the command could not do.
  void Failed(const std::string& file, const std::string& reason);
  // A folder entry that could not be used: unreadable, a broken link, a name that cannot be
  // passed on, or another kind of file.
  void Skipped(const std::string& file, const std::string& reason);
  // A line of results (without its line break) on standard output.
  void Line(const std::string& text);
  // Lines of results set apart from the block before them by an empty line.
  void Block(const std::string& text);
  // Writes what a file's report kept, in the order it was given, and adds its counts.
  void Put(const RunReport& file);

  bool Json() const { return json_; }
  RunCounts counts;

 private:
  enum class EntryKind { kLine, kBlock, kProblem };
  struct Entry {
    EntryKind kind;
    std::string subject;  // kProblem: the file at fault
    std::string text;
  };

  void Write(const Entry& entry);

  Diagnostics* diagnostics_ = nullptr;  // null for a file's report
  bool json_;
  bool blockWritten_ = false;
  std::vector<Entry> kept_;
};
