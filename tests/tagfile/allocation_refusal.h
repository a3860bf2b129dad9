// Makes allocations fail on purpose: the test program replaces the global operator new, so
// every allocation of TagFile, of the standard library and of libFLAC++ on the refusing
// thread is seen, and a refused one throws std::bad_alloc as a real shortage does.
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
