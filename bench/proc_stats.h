// What a benchmark process can learn about itself from /proc: the bytes it handed to read
// and write calls and the pages it dirtied, its resident memory now and at its peak. On a
// system without /proc every figure is 0 and every call reports false.
#pragma once

#include <cstdint>

struct IoCounters {
  uint64_t rchar = 0;       // bytes passed to read calls
  uint64_t wchar = 0;       // bytes passed to write calls
  uint64_t readBytes = 0;   // bytes fetched from storage
  uint64_t writeBytes = 0;  // pages dirtied, in bytes: also counts writes through mmap
};

bool ReadIoCounters(IoCounters& counters);

// Resident set size now and at its peak since the process began or the last reset.
uint64_t ResidentBytes();
uint64_t PeakResidentBytes();
// Sets the peak back to the current resident size (clear_refs, Linux 4.0 and later).
bool ResetPeakResident();
