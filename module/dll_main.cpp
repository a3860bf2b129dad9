// How the Windows loader tells the module that it has been loaded.
#include <cstdint>

#include "module/module_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return ModuleEntry(module, static_cast<uint32_t>(reason), reserved);
}
