#include "module/module_state.h"

#include <atomic>

#include "plugin/call_status.h"
#include "plugin/live_objects.h"

namespace {

// The loader's reason for a thread that starts in the process (DLL_THREAD_ATTACH).
constexpr uint32_t kThreadAttach = 2;

HINSTANCE moduleHandle = nullptr;
std::atomic<int32_t> serverLockCount{0};

}  // namespace

BOOL ModuleEntry(HINSTANCE module, uint32_t reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) moduleHandle = module;
  // Each thread's call status is made as the thread attaches, outside any tag call.
  if (reason == DLL_PROCESS_ATTACH || reason == kThreadAttach) PrepareCallStatus();
  return 1;
}

HINSTANCE ModuleHandle() {
  return moduleHandle;
}

void CountServerLock(bool lock) {
  if (lock) {
    ++serverLockCount;
    return;
  }
  // An unlock at 0 is dropped: counted, it would cancel a later lock, and the module could
  // unload under a host that holds one.
  int32_t count = serverLockCount.load();
  while (count > 0 && !serverLockCount.compare_exchange_weak(count, count - 1)) {
  }
}

HRESULT CanUnloadModule() {
  if (LiveObjectCount() != 0 || serverLockCount.load() > 0) return S_FALSE;
  return S_OK;
}
