#include "host/plugin_registry.h"

#include <filesystem>

#include "core/guid_text.h"
#include "core/registry_row.h"
#include "host/file_bytes.h"
#include "platform/module_info.h"
#include "tessary_plugin.h"

namespace {

// A row of the host's category with a well-formed class identifier and a module; anything
// else in the file is not the host's to use.
bool ReadRow(const std::string& line, RegisteredPlugin& plugin) {
  RegistryRow row;
  if (!ParseRegistryRow(line, row) || !ParseGuid(row.clsid, plugin.clsid)) return false;
  if (row.modulePath.empty()) return false;
  plugin.displayName = row.displayName;
  plugin.category = row.category;
  plugin.modulePath = row.modulePath;
  return true;
}

}  // namespace

std::string RegistryFilePath() {
  return RegistryPathFrom(EnvironmentValue(kRegistryPathVariable), UserDataFolder());
}

#if !defined(TESSARY_MODULE_FILE_NAME) || !defined(TESSARY_MODULE_FOLDER)
#error "link tessary_host_build_info (cmake/install.cmake): it names the module and its folder"
#endif

std::string BundledModulePath() {
  // TESSARY_MODULE_FOLDER: the installed plug-in folder, relative to the program's.
  const std::filesystem::path self = std::filesystem::u8path(ExecutableFolder());
  // A folder that is not known for sure (no /proc) must not turn into the current one.
  if (!self.is_absolute()) return std::string();
  for (const char* folder : {".", TESSARY_MODULE_FOLDER}) {
    const std::filesystem::path module =
        (self / std::filesystem::u8path(folder) / TESSARY_MODULE_FILE_NAME).lexically_normal();
    if (PathIsPresent(module.u8string())) return module.u8string();
  }
  return std::string();
}

bool ReadRegisteredPlugins(const std::string& path, const std::string& category,
                           std::vector<RegisteredPlugin>& out) {
  out.clear();
  if (!PathIsPresent(path)) {
    // Until something is registered, an installation works with the module it came with.
    const std::string bundled = BundledModulePath();
    if (!bundled.empty() && category == TESSARY_CATEGORY) {
      out.push_back({ClsidTessaryPlugin, TESSARY_DISPLAY_NAME, TESSARY_CATEGORY, bundled});
    }
    return true;
  }
  std::string text;
  if (!ReadWholeFile(path, text)) return false;
  for (const std::string& line : RegistryLines(text)) {
    RegisteredPlugin row;
    if (ReadRow(line, row) && row.category == category) out.push_back(row);
  }
  return true;
}
