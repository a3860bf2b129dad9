// Where two runs of bytes of one length differ: the span from the first differing byte to the
// last, which is all that must be written to turn one into the other.
#pragma once

#include <cstddef>
#include <cstdint>

// False when `was` and `will` are equal; else true, with [first, end) the changed span.
bool ChangedSpan(const uint8_t* was, const uint8_t* will, size_t size, size_t& first, size_t& end);
