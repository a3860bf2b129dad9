/*
 * Scans the "Name: value" lines of /proc files afresh on every call and caches nothing, so a
 * figure is as current as its call.
 */
#include "bench/proc_stats.h"

#include <cstdio>
#include <cstring>

namespace {

// The value of one "Name:" line of a /proc file, scaled by `unit`; 0 when it is missing.
uint64_t ProcField(const char* file, const char* name, uint64_t unit) {
  FILE* stream = std::fopen(file, "r");
  if (!stream) return 0;
  char line[256];
  const size_t length = std::strlen(name);
  uint64_t value = 0;
  while (std::fgets(line, sizeof line, stream)) {
    // The colon check keeps a longer name with the same beginning from matching.
    if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
      unsigned long long parsed = 0;
      // Parsing stops at the suffix: "2048 kB" with unit 1024 gives 2097152.
      if (std::sscanf(line + length + 1, "%llu", &parsed) == 1) value = parsed * unit;
      break;
    }
  }
  std::fclose(stream);
  return value;
}

}  // namespace

bool ReadIoCounters(IoCounters& counters) {
  // Opened only to tell a missing file from a counter of 0, as ProcField returns 0 for both.
  FILE* stream = std::fopen("/proc/self/io", "r");
  if (!stream) return false;
  std::fclose(stream);
  counters.rchar = ProcField("/proc/self/io", "rchar", 1);
  counters.wchar = ProcField("/proc/self/io", "wchar", 1);
  counters.readBytes = ProcField("/proc/self/io", "read_bytes", 1);
  counters.writeBytes = ProcField("/proc/self/io", "write_bytes", 1);
  return true;
}

uint64_t ResidentBytes() {
  return ProcField("/proc/self/status", "VmRSS", 1024);
}

uint64_t PeakResidentBytes() {
  return ProcField("/proc/self/status", "VmHWM", 1024);
}

bool ResetPeakResident() {
  FILE* stream = std::fopen("/proc/self/clear_refs", "w");
  if (!stream) return false;
  const bool written = std::fputs("5", stream) >= 0;
  // The write is buffered, so a refusal by the kernel may show only at fclose.
  return std::fclose(stream) == 0 && written;
}
