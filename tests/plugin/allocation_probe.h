// Watches and refuses the module's allocations on the calling thread. The module is loaded by
// path and never linked, so its allocations are reached from outside (allocation_hooks.cpp):
// on Linux the test program replaces the global operator new family, to which the module's
// and libFLAC++'s references resolve, and a refusal throws std::bad_alloc; on Windows the
// module carries its own libstdc++, whose operator new takes memory, as libFLAC does, from
// the C runtime's allocators that the module imports, so the probe patches the module's
// import table, and a refusal returns null there. Only the probing thread is counted, and only
// while the probe watches. Where nothing reaches it, Count stays 0: check it.
#pragma once

class AllocationProbe {
 public:
  // Starts watching the calling thread; watching ends with the probe.
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  // Allocations counted on this thread while the probe watched.
  int Count() const;
  // Allocations refused so far.
  int Refused() const;
  // The next `count` counted allocations are refused.
  void RefuseNext(int count);
  // Only the allocation counted as `number` (1 for the first) is refused; 0 refuses none.
  void RefuseNumber(int number);

  // Counting stops and goes on where it stopped, so the test's own allocations between two
  // calls into the module are not counted.
  void Pause();
  void Resume();

  // `call()` with the probe watching, and paused again afterwards, a throw included.
  template <typename Call>
  auto Watched(Call&& call) -> decltype(call()) {
    struct PauseOnExit {
      AllocationProbe& probe;
      ~PauseOnExit() { probe.Pause(); }
    } pauseOnExit{*this};
    Resume();
    return call();
  }
};

// Why a test that needs the probe is skipped where it sees nothing.
extern const char* const AllocationsNotVisible;

// Runs `call` with the first allocation on this thread refused. False when the probe saw no
// allocation at all: the call then ran unrefused, and the caller should skip.
template <typename Call>
bool RunWithFirstAllocationRefused(Call&& call) {
  AllocationProbe probe;
  probe.RefuseNext(1);
  call();
  return probe.Count() > 0;
}
