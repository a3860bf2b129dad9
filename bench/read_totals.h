// What every benchmark reader keeps and counts, whichever library does the reading.
#pragma once

#include <cstdint>
#include <vector>

// What the reads found, summed over files, so that every tool's result can be compared and no
// read can be optimised away.
struct ReadTotals {
  uint64_t files = 0;
  uint64_t values = 0;      // tags that had a value
  uint64_t valueBytes = 0;  // their UTF-16 bytes (text) or integer widths
  uint64_t durationMs = 0;
  uint64_t covers = 0;
  uint64_t coverBytes = 0;
};

// The host's buffers, kept across files: one for text values, one that grows to the largest
// cover seen.
struct HostBuffers {
  std::vector<uint8_t> text = std::vector<uint8_t>(64 * 1024);
  std::vector<uint8_t> cover;
};
