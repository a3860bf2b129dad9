#include "allocation_probe.h"

#include <cstddef>
#include <new>

namespace {

// Constant-initialized, so touching it inside operator new allocates nothing.
struct ProbeState {
  bool watching;
  int count;
  int refusals;
};
thread_local ProbeState probeState = {false, 0, 0};

}  // namespace

const char* const AllocationsNotVisible =
    "the module's allocations are not visible to the test program here";

AllocationProbe::AllocationProbe() {
  probeState = {true, 0, 0};
}

AllocationProbe::~AllocationProbe() {
  probeState = {false, 0, 0};
}

int AllocationProbe::Count() const {
  return probeState.count;
}

void AllocationProbe::RefuseNext(int count) {
  probeState.refusals = count;
}

// The replacement allocates through the ordinary operator new, so that the ordinary
// operator delete that the module's objects end with frees it correctly.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (probeState.watching) {
    ++probeState.count;
    if (probeState.refusals > 0) {
      --probeState.refusals;
      return nullptr;
    }
  }
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
