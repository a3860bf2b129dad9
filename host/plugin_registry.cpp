#include "host/plugin_registry.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/guid_text.h"
#include "core/registry_row.h"
#include "core/unicode.h"
#include "host/file_bytes.h"
#include "platform/files.h"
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

// The same module by its path as recorded: spelt alike once made absolute and normal, in any
// letter case where the system's names ignore it.
bool SameModulePath(const std::string& recorded, const std::string& given) {
  const auto normal = [](const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::u8path(path), error);
    return (error ? std::filesystem::u8path(path) : full).lexically_normal().u8string();
  };
  return normal(recorded) == normal(given);
}

// Beside the registry while it is replaced; not the registration library's own name for it.
constexpr char kTemporarySuffix[] = ".unregister";

bool WriteFlushed(const std::string& path, const std::string& text) {
  FileStream stream(OpenFileStream(Utf16FromUtf8(path).c_str(), "wb"));
  if (!stream) return false;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream.get()) != text.size()) {
    return false;
  }
  return FlushToDisk(stream.get()) && std::fclose(stream.release()) == 0;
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
  std::string text;
  if (PathIsPresent(path) && !ReadWholeFile(path, text)) return false;
  bool anyRow = false;
  for (const std::string& line : RegistryLines(text)) {
    RegisteredPlugin row;
    if (!ReadRow(line, row)) continue;
    anyRow = true;
    if (row.category == category) out.push_back(row);
  }
  // Until something is registered, an installation works with the module it came with.
  const std::string bundled = anyRow ? std::string() : BundledModulePath();
  if (!bundled.empty() && category == TESSARY_CATEGORY) {
    out.push_back({ClsidTessaryPlugin, TESSARY_DISPLAY_NAME, TESSARY_CATEGORY, bundled});
  }
  return true;
}

bool RemoveRowsOfModule(const std::string& registryPath, const std::string& modulePath,
                        size_t& removed, std::string& reason) {
  removed = 0;
  std::string text;
  if (!PathIsPresent(registryPath)) return true;
  if (!ReadWholeFile(registryPath, text)) {
    reason = "the plug-in registry could not be read";
    return false;
  }
  std::string kept;
  for (const std::string& line : RegistryLines(text)) {
    RegistryRow row;
    if (ParseRegistryRow(line, row) && SameModulePath(row.modulePath, modulePath)) {
      ++removed;
    } else {
      kept += line + "\n";
    }
  }
  if (removed == 0) return true;
  // Readers see the old file or the new one, never a part, and a power cut leaves one of them.
  const std::string temporary = registryPath + kTemporarySuffix;
  std::error_code error;
  if (WriteFlushed(temporary, kept)) {
    std::filesystem::rename(std::filesystem::u8path(temporary),
                            std::filesystem::u8path(registryPath), error);
    if (!error) return true;
  }
  RemoveFileAt(Utf16FromUtf8(temporary).c_str());
  reason = "the plug-in registry could not be replaced";
  return false;
}
