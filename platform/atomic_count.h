// 32-bit counters changed only by interlocked increment and decrement.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
typedef LONG SharedCount;
inline SharedCount AtomicIncrement(volatile SharedCount* count) {
  return InterlockedIncrement(count);
}
inline SharedCount AtomicDecrement(volatile SharedCount* count) {
  return InterlockedDecrement(count);
}
#else
typedef int32_t SharedCount;
inline SharedCount AtomicIncrement(volatile SharedCount* count) {
  return __atomic_add_fetch(count, 1, __ATOMIC_SEQ_CST);
}
inline SharedCount AtomicDecrement(volatile SharedCount* count) {
  return __atomic_sub_fetch(count, 1, __ATOMIC_SEQ_CST);
}
#endif

// A plain read, as the unload check makes it.
inline SharedCount PlainRead(const volatile SharedCount* count) {
#ifdef _WIN32
  return *count;
#else
  return __atomic_load_n(count, __ATOMIC_RELAXED);
#endif
}
