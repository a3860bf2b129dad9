// What the benchmark programs share around their loops: the corpus file names, the clock,
// their arguments, and the one JSON line each prints for run_bench.py.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/proc_stats.h"
#include "bench/read_totals.h"

// "DIR/00000.flac" and so on: the corpora name their files by number.
std::string CorpusFile(const std::string& folder, uint32_t index);

// Seconds since `start` on the monotonic clock.
double SecondsSince(std::chrono::steady_clock::time_point start);

// A decimal count of at most 10,000,000; false for anything else.
bool ParseCount(const std::string& text, uint32_t& count);

// The whole of a file; false when it could not be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// {"tool", "mode", "seconds", the totals, "failures", and the io counters' change over the loop}
void PrintLoopReport(const char* tool, const char* mode, double seconds, const ReadTotals& totals,
                     uint64_t failures, const IoCounters& before, const IoCounters& after);

// {"tool", "mode", "ok", "base" (resident bytes before), "peak" (after), "cover" (bytes)}
void PrintPeakReport(const char* tool, const char* mode, bool ok, uint64_t base, uint64_t peak,
                     uint64_t cover);
