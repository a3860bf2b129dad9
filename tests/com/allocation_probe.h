// Watches the allocations that go through the nothrow operator new, which the module uses
// for its factories, its objects and their engines. The test program replaces that
// operator; where the module resolves it to the program's (Linux), the probe sees the
// module's allocations on the probing thread and can refuse them. Where the module carries
// its own (a statically linked Windows DLL), nothing is seen: check `Observable` first.
#pragma once

class AllocationProbe {
 public:
  // Starts watching the calling thread; watching ends with the probe.
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  // Nothrow allocations asked for on this thread since the probe started.
  int Count() const;
  // The next `count` nothrow allocations on this thread return null.
  void RefuseNext(int count);
};

// Why a test that needs the probe is skipped where it sees nothing.
extern const char* const AllocationsNotVisible;

// Runs `call` with the first nothrow allocation on this thread refused. False when the probe
// saw no allocation at all: the call then ran unrefused, and the caller should skip.
template <typename Call>
bool RunWithFirstAllocationRefused(Call&& call) {
  AllocationProbe probe;
  probe.RefuseNext(1);
  call();
  return probe.Count() > 0;
}
