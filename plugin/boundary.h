// Where the host's calls enter the module. The host's frames know nothing of C++ exceptions,
// and std::string, std::map, libFLAC++ and plain `new` all throw std::bad_alloc, so every
// interface method and export that can reach such code runs its body through one of these.
#pragma once

#include <new>

#include "platform/com_types.h"
#include "tessary_values.h"

// The body's result, or TagResultFailed when it throws anything: for a tag operation that
// gave up half-way, "not done" is the only code the host can rely on. `thrown` then says why:
// TagReasonOutOfMemory for std::bad_alloc, TagReasonUnexpected for anything else.
template <typename Body>
TagResult GuardTagCall(Body&& body, TagReason& thrown) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    thrown = TagReasonOutOfMemory;
  } catch (...) {
    thrown = TagReasonUnexpected;
  }
  return TagResultFailed;
}

// The body's result, or E_OUTOFMEMORY when it throws std::bad_alloc and E_FAIL when it
// throws anything else.
template <typename Body>
HRESULT GuardHresult(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
