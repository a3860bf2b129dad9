#include "module/module_state.h"

#include "platform/atomic_count.h"

namespace {

HINSTANCE moduleHandle = nullptr;
volatile SharedCount liveObjectCount = 0;
volatile SharedCount serverLockCount = 0;

}  // namespace

BOOL ModuleEntry(HINSTANCE module, uint32_t reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) moduleHandle = module;
  return 1;
}

HINSTANCE ModuleHandle() {
  return moduleHandle;
}

void CountObjectCreated() {
  AtomicIncrement(&liveObjectCount);
}

void CountObjectDestroyed() {
  AtomicDecrement(&liveObjectCount);
}

void CountServerLock(bool lock) {
  if (lock) {
    AtomicIncrement(&serverLockCount);
  } else {
    AtomicDecrement(&serverLockCount);
  }
}

HRESULT CanUnloadModule() {
  // A negative lock count comes from unbalanced unlocks and holds nothing.
  if (PlainRead(&liveObjectCount) != 0 || PlainRead(&serverLockCount) > 0) return S_FALSE;
  return S_OK;
}
