// The module's four exports. Each is a few lines over the class registry, the factory, the
// module counters and registration, run through the boundary guard.
#include "module/class_registry.h"
#include "module/module_state.h"
#include "module/plugin_class_factory.h"
#include "module/registration.h"
#include "platform/com_types.h"
#include "plugin/boundary.h"
#include "tessary_plugin.h"

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  // Null on every failure, as COM has it, and until the factory exists.
  if (out != nullptr) *out = nullptr;
  return GuardHresult([&] {
    if (!SameGuid(iid, IidUnknown) && !SameGuid(iid, IidClassFactory)) return E_NOINTERFACE;
    const PluginClassEntry* entry = FindClassEntry(clsid);
    if (entry == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    // Checked only where it would be written, so that the two refusals above answer first.
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IClassFactory*>(PluginClassFactory::Create(entry));
    return S_OK;
  });
}

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return GuardHresult([] { return CanUnloadModule(); });
}

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
  return GuardHresult(
      [] { return RegisterClasses(ModuleHandle(), ClassRegistry(), ClassRegistrySize()); });
}

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return GuardHresult([] { return UnregisterClasses(ClassRegistry(), ClassRegistrySize()); });
}
