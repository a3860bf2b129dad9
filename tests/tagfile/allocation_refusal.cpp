/*
 * Replaces the global allocation operators with malloc and free, and lets a test refuse chosen
 * allocations. Each operator new passes through Allocate, which asks Refuses before taking memory.
 * The AllocationRefusal object holds nothing itself: it sets and reads a per-thread state, so it
 * must be used and destroyed on the thread that made it.
 */
#include "allocation_refusal.h"

#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so touching it inside operator new allocates nothing.
struct RefusalState {
  bool watching;
  size_t bufferMinimum;  // 0: no size refused
  int untilRefusal;      // counts down to the refused allocation; 0: none
  int refused;
};
thread_local RefusalState refusalState = {false, 0, 0, 0};

bool Refuses(bool isArray, std::size_t size) {
  if (!refusalState.watching) return false;
  bool refuse = isArray && refusalState.bufferMinimum != 0 && size >= refusalState.bufferMinimum;
  // After RefuseNth(2) the first allocation lowers the count to 1, the second to 0 and is refused;
  // at 0 the countdown is off. An allocation refused for its size is counted down too.
  if (refusalState.untilRefusal > 0 && --refusalState.untilRefusal == 0) refuse = true;
  if (refuse) ++refusalState.refused;
  return refuse;
}

void* Allocate(bool isArray, std::size_t size) {
  if (Refuses(isArray, size)) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for a shortage, so one byte is asked for.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

AllocationRefusal::AllocationRefusal() {
  // Starts from zero, dropping any limits and count already set on this thread.
  refusalState = {true, 0, 0, 0};
}

AllocationRefusal::~AllocationRefusal() {
  refusalState = {false, 0, 0, 0};
}

void AllocationRefusal::RefuseBuffers(size_t minimum) {
  refusalState.bufferMinimum = minimum;
}

void AllocationRefusal::RefuseNth(int n) {
  refusalState.untilRefusal = n;
}

int AllocationRefusal::Refused() const {
  return refusalState.refused;
}

// Every form goes through the same counting allocation, and every delete frees what it made.
void* operator new(std::size_t size) {
  return Allocate(false, size);
}

void* operator new[](std::size_t size) {
  return Allocate(true, size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(false, size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(true, size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete[](void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
