#include "module/class_registry.h"

#include "plugin/plugin_strings.h"
#include "plugin/tag_plugin_object.h"
#include "tessary_plugin.h"

namespace {

// Every field is an address the module is built with, so the table is constant data: nothing
// has to run before a host may read it, however early it calls in.
constexpr PluginClassEntry kClassRegistry[] = {
    {&ClsidTessaryPlugin, &CreateTagPluginObject, kModuleDisplayName, kModuleCategory, nullptr,
     nullptr},
};
constexpr int32_t kClassRegistrySize = sizeof(kClassRegistry) / sizeof(kClassRegistry[0]);

}  // namespace

const PluginClassEntry* ClassRegistry() {
  return kClassRegistry;
}

int32_t ClassRegistrySize() {
  return kClassRegistrySize;
}

const PluginClassEntry* FindClassEntry(REFCLSID clsid) {
  for (int32_t index = 0; index < kClassRegistrySize; ++index) {
    if (SameGuid(*kClassRegistry[index].clsid, clsid)) return &kClassRegistry[index];
  }
  return nullptr;
}
