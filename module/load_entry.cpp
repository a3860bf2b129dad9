// How the module learns that it has been loaded where there is no DllMain: a constructor that
// runs at load, as process attach does on Windows, with the module known by its load address.
#include "module/module_state.h"
#include "platform/module_info.h"

namespace {

__attribute__((constructor)) void AttachModule() {
  ModuleEntry(ModuleContaining(reinterpret_cast<const void*>(&AttachModule)), DLL_PROCESS_ATTACH,
              nullptr);
}

}  // namespace
