// How the loader tells the module that it has been loaded.
#include <cstdint>

#include "module/module_state.h"

#ifdef _WIN32

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return ModuleEntry(module, static_cast<uint32_t>(reason), reserved);
}

#else
#include <dlfcn.h>

namespace {
// Runs when the module is loaded, as process attach does on Windows; the module is
// identified by its load address.
__attribute__((constructor)) void AttachModule() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&AttachModule), &info) != 0) {
    ModuleEntry(info.dli_fbase, DLL_PROCESS_ATTACH, nullptr);
  }
}
}  // namespace

#endif
