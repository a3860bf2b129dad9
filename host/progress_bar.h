// A one-line progress bar on standard error for runs over many files: a bar, the count and
// the file at hand. It appears only on a terminal and only once a run has lasted a second,
// so that short runs and redirected output stay clean. The line is measured in display
// columns (wide characters take two) and kept one column short of the terminal's width, so
// that it never wraps; a terminal too narrow for it gets no bar.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// The bar's line for file number `index` (from 0) of `total`, in at most `width` columns:
// the name keeps its end and loses its start, and on a narrow terminal the bar grows shorter
// first, so that the end of the name stays readable.
std::string ProgressLine(size_t index, size_t total, const std::string& path, size_t width);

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
  size_t total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::chrono::milliseconds delay_;
  size_t columns_ = 0;
};
