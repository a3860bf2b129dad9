#include "host/progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "core/decimal.h"
#include "core/unicode.h"
#include "host/display_width.h"
#include "host/text_escape.h"
#include "platform/console.h"
#include "platform/module_info.h"

namespace {

constexpr size_t kDefaultColumns = 80;
// Below this a bar with a count and a name no longer fits; nothing is drawn then.
constexpr size_t kNarrowestColumns = 20;
constexpr size_t kBarCells = 24;
// A narrow terminal shortens the bar, down to its fewest cells, before the name's end loses
// these columns: a name cut down to "...ac" tells nothing.
constexpr size_t kNameColumns = 24;
constexpr size_t kFewestBarCells = 4;
constexpr size_t kBarFrame = 3;  // "[", "] "
constexpr std::chrono::milliseconds kDefaultDelay(1000);
// Redrawing for every file of a fast run would cost more than the work itself.
constexpr std::chrono::milliseconds kRedrawInterval(50);

// TESSARY_TAG_PROGRESS_DELAY_MS shortens the wait before the bar appears; the end-to-end
// tests use it to see the bar without running for a second.
std::chrono::milliseconds ConfiguredDelay() {
  const std::string text = EnvironmentValue("TESSARY_TAG_PROGRESS_DELAY_MS");
  if (text.empty()) return kDefaultDelay;
  uint64_t value = 0;
  if (!ParseDecimal(text, 3600000, value)) return kDefaultDelay;
  return std::chrono::milliseconds(value);
}

// The terminal's width now: it may change during a run.
size_t CurrentColumns() {
  const int columns = TerminalColumns();
  return columns <= 0 ? kDefaultColumns : static_cast<size_t>(columns);
}

std::string Bar(size_t index, size_t total, size_t cells) {
  const size_t filled = total == 0 ? 0 : std::min(index, total) * cells / total;
  return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] ";
}

}  // namespace

std::string ProgressLine(size_t index, size_t total, const std::string& path, size_t width) {
  const std::string count = std::to_string(index + 1) + "/" + std::to_string(total) + " ";
  // A name's control characters would move the cursor, and bytes that are not UTF-8 show
  // as one replacement character each.
  const std::string name = EscapedForLine(RepairedUtf8(path));
  const size_t nameWanted = std::min(DisplayWidth(name), kNameColumns);
  const size_t room = width > count.size() + nameWanted ? width - count.size() - nameWanted : 0;
  const size_t cells =
      room > kFewestBarCells + kBarFrame ? std::min(kBarCells, room - kBarFrame) : kFewestBarCells;
  const std::string line = Bar(index, total, cells) + count;
  const size_t used = DisplayWidth(line);
  if (used >= width) return HeadInColumns(line, width);
  return line + TailInColumns(name, width - used);
}

ProgressBar::ProgressBar(size_t total, bool enabled)
    : total_(total),
      enabled_(enabled && total > 1),
      start_(std::chrono::steady_clock::now()),
      delay_(ConfiguredDelay()) {}

ProgressBar::~ProgressBar() {
  Finish();
}

void ProgressBar::Begin(size_t index, const std::string& path) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < delay_) return;
  if (shown_ && now - lastDraw_ < kRedrawInterval) return;
  const size_t columns = CurrentColumns();
  if (shown_ && columns != columns_) Clear();
  columns_ = columns;
  lastDraw_ = now;
  if (columns_ < kNarrowestColumns) return;
  // One column stays free so that the terminal never wraps the line.
  const size_t width = columns_ - 1;
  const std::string line = ProgressLine(index, total_, path, width);
  const size_t pad = width - std::min(width, DisplayWidth(line));
  std::fprintf(stderr, "\r%s%s", line.c_str(), std::string(pad, ' ').c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  // Blanks past a terminal made narrower since the draw would wrap onto a line of their own.
  const size_t columns = std::min(columns_, CurrentColumns());
  std::fprintf(stderr, "\r%s\r", std::string(columns > 0 ? columns - 1 : 0, ' ').c_str());
  std::fflush(stderr);
  shown_ = false;
}

void ProgressBar::Finish() {
  Clear();
  enabled_ = false;
}
