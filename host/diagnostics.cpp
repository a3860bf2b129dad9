/*
 * Sends messages to standard error through one routine that first clears an attached progress bar
 * and then flushes standard output, so that messages and earlier results keep their order.
 */
#include "host/diagnostics.h"

#include <cstdio>

#include "host/progress_bar.h"

namespace {
constexpr char kProgramName[] = "tessary-tag";
}

void Diagnostics::Report(const std::string& subject, const std::string& reason) {
  Write(std::string(kProgramName) + ": " + subject + ": " + reason + "\n");
}

void Diagnostics::ReportUsage(const std::string& reason) {
  Write(std::string(kProgramName) + ": " + reason + "\n");
}

void Diagnostics::BeforeOutput() {
  if (progress_) progress_->Clear();
}

void Diagnostics::Write(const std::string& line) {
  // Cleared before any text goes out, or the message would run into the bar.
  if (progress_) progress_->Clear();
  // Standard output may hold results written before; they go out first.
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}
