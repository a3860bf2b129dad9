#include "module/class_registry.h"

#include "plugin/plugin_strings.h"
#include "plugin/tag_plugin_object.h"
#include "tessary_plugin.h"

namespace {

// The identifier and creator are known when the module is built; the strings are added by
// the initializer below as the module loads.
PluginClassEntry classRegistry[] = {
    {&ClsidTessaryPlugin, &CreateTagPluginObject, nullptr, nullptr, nullptr, nullptr},
};
constexpr int32_t classRegistrySize = sizeof(classRegistry) / sizeof(classRegistry[0]);

struct ClassRegistryInitializer {
  ClassRegistryInitializer() {
    PluginClassEntry& row = classRegistry[0];
    row.displayName = ModuleDisplayName;
    row.category = ModuleCategory;
    row.extraStringA = nullptr;
    row.extraStringB = nullptr;
  }
};

const ClassRegistryInitializer classRegistryInitializer;

}  // namespace

const PluginClassEntry* ClassRegistry() {
  return classRegistry;
}

int32_t ClassRegistrySize() {
  return classRegistrySize;
}

const PluginClassEntry* FindClassEntry(REFCLSID clsid) {
  for (int32_t index = 0; index < classRegistrySize; ++index) {
    if (SameGuid(*classRegistry[index].clsid, clsid)) return &classRegistry[index];
  }
  return nullptr;
}
