/*
 * Keeps one record per thread that says whether allocations are counted, how many there were and
 * which numbers are refused. The hooks reach it through CountAllocation, and the probe's methods
 * only edit it. Probes on one thread share the record, so starting or ending one resets the
 * other's numbers.
 */
#include "allocation_probe.h"

#include "allocation_hooks.h"

namespace {

// Constant-initialized, so touching it inside an allocation hook allocates nothing.
struct ProbeState {
  bool watching;
  int count;
  int refused;
  // Counted allocations numbered from refuseFirst to refuseLast are refused.
  int refuseFirst;
  int refuseLast;
};
thread_local ProbeState probeState = {false, 0, 0, 0, -1};

}  // namespace

bool CountAllocation() noexcept {
  ProbeState& state = probeState;
  if (!state.watching) return false;
  ++state.count;
  const bool refuse = state.count >= state.refuseFirst && state.count <= state.refuseLast;
  if (refuse) ++state.refused;
  return refuse;
}

const char* const AllocationsNotVisible =
    "the module's allocations are not visible to the test program here";

AllocationProbe::AllocationProbe() {
  HookModuleAllocations();
  probeState = {true, 0, 0, 0, -1};
}

AllocationProbe::~AllocationProbe() {
  probeState = {false, 0, 0, 0, -1};
}

int AllocationProbe::Count() const {
  return probeState.count;
}

int AllocationProbe::Refused() const {
  return probeState.refused;
}

void AllocationProbe::RefuseNext(int count) {
  // After 3 counted allocations, a count of 2 refuses numbers 4 and 5; a count of 0 gives 4 to 3,
  // which matches nothing.
  probeState.refuseFirst = probeState.count + 1;
  probeState.refuseLast = probeState.count + count;
}

void AllocationProbe::RefuseNumber(int number) {
  probeState.refuseFirst = number > 0 ? number : 0;
  probeState.refuseLast = number > 0 ? number : -1;
}

void AllocationProbe::Pause() {
  probeState.watching = false;
}

void AllocationProbe::Resume() {
  probeState.watching = true;
}
