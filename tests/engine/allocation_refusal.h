// Makes the engine's own allocations fail on purpose: the nothrow operator new, scalar and
// array, through which it makes its chains, iterators, new blocks and byte buffers. The test
// program replaces those operators, and the engine is linked into it, so every such
// allocation on the refusing thread is seen.
#pragma once

#include <cstddef>

class AllocationRefusal {
 public:
  // Starts watching the calling thread; nothing is refused until asked. Watching ends with
  // the object.
  AllocationRefusal();
  ~AllocationRefusal();
  AllocationRefusal(const AllocationRefusal&) = delete;
  AllocationRefusal& operator=(const AllocationRefusal&) = delete;

  // Every array allocation of `minimum` bytes or more fails from now on.
  void RefuseBuffers(size_t minimum);
  // The `n`-th allocation from now, scalar or array (1 for the next one), fails.
  void RefuseNth(int n);

  // Allocations refused since watching began.
  int Refused() const;
};
