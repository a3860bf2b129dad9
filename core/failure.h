// A failure's reason as it travels from where it happened up to the host: the reason code,
// the system's own error number, and for damaged metadata where the damage lies. Set at the
// failing step and passed up unchanged, so that no caller has to look at the file again to
// explain a failure.
#pragma once

#include <cstdint>
#include <string>

#include "tessary_values.h"

struct Failure {
  TagReason reason = TagReasonNone;
  uint32_t systemError = 0;  // errno, or GetLastError on Windows
  int32_t block = -1;        // index of the damaged block, when known
  int64_t offset = -1;       // file offset of the damage, when known

  bool Failed() const { return reason != TagReasonNone; }
};

inline Failure FailureOf(TagReason reason, uint32_t systemError = 0) {
  Failure failure;
  failure.reason = reason;
  failure.systemError = systemError;
  return failure;
}

// A short English sentence for the host to show, lower case, without a final stop; empty
// for TagReasonNone. Allocates, so it may throw std::bad_alloc.
std::string FailureText(const Failure& failure);
