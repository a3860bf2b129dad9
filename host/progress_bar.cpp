#include "host/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/module_info.h"

namespace {

constexpr int DefaultColumns = 80;
constexpr int NarrowestColumns = 20;
constexpr int BarCells = 24;
constexpr std::chrono::milliseconds DefaultDelay(1000);
// Redrawing for every file of a fast run would cost more than the work itself.
constexpr std::chrono::milliseconds RedrawInterval(50);

// TESSARY_TAG_PROGRESS_DELAY_MS shortens the wait before the bar appears; the end-to-end
// tests use it to see the bar without running for a second.
std::chrono::milliseconds ConfiguredDelay() {
  const std::string text = EnvironmentValue("TESSARY_TAG_PROGRESS_DELAY_MS");
  if (text.empty()) return DefaultDelay;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0) return DefaultDelay;
  return std::chrono::milliseconds(value);
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

// The end of `text` in at most `room` characters, with "..." where the start was cut.
std::string Tail(const std::string& text, size_t room) {
  if (CharacterCount(text) <= room) return text;
  if (room <= 3) return std::string(room, '.');
  size_t keep = room - 3;
  size_t at = text.size();
  while (at > 0 && keep > 0) {
    --at;
    if (!IsContinuationByte(text[at])) --keep;
  }
  return "..." + text.substr(at);
}

}  // namespace

ProgressBar::ProgressBar(size_t total, bool enabled)
    : total_(total),
      enabled_(enabled && total > 1),
      start_(std::chrono::steady_clock::now()),
      delay_(ConfiguredDelay()) {
  if (!enabled_) return;
  const int columns = TerminalColumns();
  columns_ = columns <= 0 ? DefaultColumns : std::max(columns, NarrowestColumns);
}

ProgressBar::~ProgressBar() {
  Finish();
}

std::string ProgressBar::Line(size_t index, const std::string& path) const {
  const size_t filled = total_ == 0 ? 0 : index * BarCells / total_;
  std::string line = "[" + std::string(filled, '#') + std::string(BarCells - filled, '.') + "] ";
  line += std::to_string(index + 1) + "/" + std::to_string(total_) + " ";
  // One column stays free so that the terminal never wraps the line.
  const size_t width = static_cast<size_t>(columns_ - 1);
  const size_t used = CharacterCount(line);
  return used >= width ? line.substr(0, width) : line + Tail(path, width - used);
}

void ProgressBar::Begin(size_t index, const std::string& path) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < delay_) return;
  if (shown_ && now - lastDraw_ < RedrawInterval) return;
  const std::string line = Line(index, path);
  const size_t pad = static_cast<size_t>(columns_ - 1) - CharacterCount(line);
  std::fprintf(stderr, "\r%s%s", line.c_str(), std::string(pad, ' ').c_str());
  std::fflush(stderr);
  shown_ = true;
  lastDraw_ = now;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%s\r", std::string(static_cast<size_t>(columns_ - 1), ' ').c_str());
  std::fflush(stderr);
  shown_ = false;
}

void ProgressBar::Finish() {
  Clear();
  enabled_ = false;
}
