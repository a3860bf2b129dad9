// Messages to standard error, each as "tessary-tag: SUBJECT: reason", where the subject is
// the file (or module, or image) at fault. It keeps a progress bar out of their way.
#pragma once

#include <string>

class ProgressBar;

class Diagnostics {
 public:
  void Report(const std::string& subject, const std::string& reason);
  // A message without a subject, for the command line as a whole.
  void ReportUsage(const std::string& reason);

  // Reported failures erase this bar first; null for none.
  void AttachProgress(ProgressBar* progress) { progress_ = progress; }
  // Erases the bar before results go to standard output.
  void BeforeOutput();

 private:
  void Write(const std::string& line);

  ProgressBar* progress_ = nullptr;
};
