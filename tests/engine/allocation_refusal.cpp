#include "allocation_refusal.h"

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
  if (refusalState.untilRefusal > 0 && --refusalState.untilRefusal == 0) refuse = true;
  if (refuse) ++refusalState.refused;
  return refuse;
}

}  // namespace

AllocationRefusal::AllocationRefusal() {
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

// Both allocate through the ordinary operators, so that the delete and delete[] the engine
// ends its objects and buffers with free them correctly.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (Refuses(false, size)) return nullptr;
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (Refuses(true, size)) return nullptr;
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
