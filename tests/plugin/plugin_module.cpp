/*
 * Loads the module named by TESSARY_MODULE_NAME from the test executable's folder and resolves its
 * four exports. Load does the work and records a failure as text; LoadedPlugin runs it on the
 * first call and answers later calls from the stored outcome, a failure included.
 */
#include "plugin_module.h"

#include <memory>

#include "platform/dynamic_library.h"
#include "platform/module_info.h"

namespace {

struct LoadedModule {
  // Must outlive any use of the pointers in exports, so both are kept in the one static of
  // LoadedPlugin.
  std::unique_ptr<DynamicLibrary> library;
  PluginExports exports;
  std::string error;
};

LoadedModule Load() {
  LoadedModule loaded;
  loaded.library = std::make_unique<DynamicLibrary>(PluginModulePath());
  if (!loaded.library->IsLoaded()) {
    loaded.error = "cannot load " + PluginModulePath() + ": " + loaded.library->Error();
    return loaded;
  }
  const DynamicLibrary& library = *loaded.library;
  PluginExports& exports = loaded.exports;
  exports.getClassObject = library.Export<DllGetClassObjectFunction>("DllGetClassObject");
  exports.canUnloadNow = library.Export<DllCanUnloadNowFunction>("DllCanUnloadNow");
  exports.registerServer = library.Export<DllRegisterServerFunction>("DllRegisterServer");
  exports.unregisterServer = library.Export<DllUnregisterServerFunction>("DllUnregisterServer");
  // One missing export fails the whole load, even if the others were resolved.
  if (!exports.getClassObject || !exports.canUnloadNow || !exports.registerServer ||
      !exports.unregisterServer) {
    loaded.error = PluginModulePath() + " lacks one of the four exports";
  }
  return loaded;
}

}  // namespace

std::string PluginModulePath() {
  return ExecutableFolder() + "/" + TESSARY_MODULE_NAME;
}

const PluginExports* LoadedPlugin(std::string& error) {
  // A local static is initialised once even when threads meet here, so the module is never loaded
  // twice.
  static const LoadedModule loaded = Load();
  error = loaded.error;
  return loaded.error.empty() ? &loaded.exports : nullptr;
}
