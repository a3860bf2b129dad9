// memcmp settles the common case, an unchanged run, at its speed; the ends are found a byte
// at a time only in a run that differs.
#include "core/changed_span.h"

#include <cstring>

bool ChangedSpan(const uint8_t* was, const uint8_t* will, size_t size, size_t& first, size_t& end) {
  if (size == 0 || std::memcmp(was, will, size) == 0) return false;
  first = 0;
  while (was[first] == will[first]) ++first;
  end = size;
  while (was[end - 1] == will[end - 1]) --end;
  return true;
}
