/*
 * Parses counts, builds corpus paths, reads input files and prints results as one JSON line on
 * standard output. A loop benchmark samples its counters before and after the timed loop and hands
 * both samples over here. The functions share no state.
 */
#include "bench/bench_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

// Pads to five digits, so 42 gives "/00042.flac" and 100000 takes six. The pattern must match the
// names bench_corpus writes.
std::string CorpusFile(const std::string& folder, uint32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "/%05u.flac", static_cast<unsigned>(index));
  return folder + name;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ParseCount(const std::string& text, uint32_t& count) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // strtoul takes a minus sign and wraps the value, hence the check for one; a number too large
  // comes back as ULONG_MAX and fails the limit. On failure `count` keeps its old value.
  if (text.empty() || text[0] == '-' || *end != '\0' || value > 10000000ul) return false;
  count = static_cast<uint32_t>(value);
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (!stream) return false;
  bytes.clear();
  uint8_t chunk[1 << 16];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart. After an error
  // `bytes` holds what was read so far.
  const bool ok = std::ferror(stream) == 0;
  std::fclose(stream);
  return ok;
}

void PrintLoopReport(const char* tool, const char* mode, double seconds, const ReadTotals& totals,
                     uint64_t failures, const IoCounters& before, const IoCounters& after) {
  // The strings go in unescaped, so they must hold no quotes or backslashes.
  std::printf("{\"tool\": \"%s\", \"mode\": \"%s\", \"seconds\": %.6f, \"files\": %" PRIu64
              ", \"failures\": %" PRIu64 ", \"values\": %" PRIu64 ", \"value_bytes\": %" PRIu64
              ", \"duration_ms\": %" PRIu64 ", \"covers\": %" PRIu64 ", \"cover_bytes\": %" PRIu64
              ", \"rchar\": %" PRIu64 ", \"wchar\": %" PRIu64 ", \"read_bytes\": %" PRIu64
              ", \"write_bytes\": %" PRIu64 "}\n",
              tool, mode, seconds, totals.files, failures, totals.values, totals.valueBytes,
              totals.durationMs, totals.covers, totals.coverBytes, after.rchar - before.rchar,
              after.wchar - before.wchar, after.readBytes - before.readBytes,
              after.writeBytes - before.writeBytes);
}

void PrintPeakReport(const char* tool, const char* mode, bool ok, uint64_t base, uint64_t peak,
                     uint64_t cover) {
  std::printf("{\"tool\": \"%s\", \"mode\": \"%s\", \"ok\": %s, \"base\": %" PRIu64
              ", \"peak\": %" PRIu64 ", \"cover\": %" PRIu64 "}\n",
              tool, mode, ok ? "true" : "false", base, peak, cover);
}
