#include "module/module_state.h"

#include <atomic>

#include "plugin/live_objects.h"

namespace {

HINSTANCE moduleHandle = nullptr;
std::atomic<int32_t> serverLockCount{0};

}  // namespace

BOOL ModuleEntry(HINSTANCE module, uint32_t reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) moduleHandle = module;
  return 1;
}

HINSTANCE ModuleHandle() {
  return moduleHandle;
}

void CountServerLock(bool lock) {
  if (lock) {
    ++serverLockCount;
  } else {
    --serverLockCount;
  }
}

HRESULT CanUnloadModule() {
  // A negative lock count comes from unbalanced unlocks and holds nothing.
  if (LiveObjectCount() != 0 || serverLockCount.load() > 0) return S_FALSE;
  return S_OK;
}
