// The module's four exports. Each is a few lines over the class registry, the factory, the
// module counters and registration.
#include "module/class_registry.h"
#include "module/module_state.h"
#include "module/plugin_class_factory.h"
#include "module/registration.h"
#include "platform/com_types.h"
#include "tessary_plugin.h"

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!SameGuid(iid, IidUnknown) && !SameGuid(iid, IidClassFactory)) return E_NOINTERFACE;
  const PluginClassEntry* entry = FindClassEntry(clsid);
  if (entry == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  // Checked only where it would be written, so that the two refusals above answer first.
  if (out == nullptr) return E_POINTER;
  PluginClassFactory* factory = PluginClassFactory::Create(entry);
  *out = static_cast<IClassFactory*>(factory);
  return factory != nullptr ? S_OK : E_OUTOFMEMORY;
}

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return CanUnloadModule();
}

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
  return RegisterClasses(ModuleHandle(), ClassRegistry(), ClassRegistrySize());
}

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return UnregisterClasses(ClassRegistry(), ClassRegistrySize());
}
