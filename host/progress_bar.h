// A one-line progress bar on standard error for runs over many files: a bar, the count and
// the file at hand. It appears only on a terminal and only once a run has lasted a second,
// so that short runs and redirected output stay clean.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

class ProgressBar {
 public:
  // `enabled` is false when standard error is not a terminal; the bar then draws nothing.
  ProgressBar(size_t total, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Work on file number `index` (from 0) begins.
  void Begin(size_t index, const std::string& path);
  // Erases the bar, so that a message can take the line; the next Begin draws it again.
  void Clear();
  // Erases the bar for good.
  void Finish();

 private:
  std::string Line(size_t index, const std::string& path) const;

  size_t total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::chrono::milliseconds delay_;
  int columns_ = 0;
};
