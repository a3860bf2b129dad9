#include "host/plugin_registry.h"

#include <filesystem>

#include "host/file_bytes.h"
#include "platform/module_info.h"
#include "tessary_plugin.h"

namespace {

constexpr size_t GuidTextLength = 38;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits starting at `at`.
bool ReadHex(const std::string& text, size_t at, size_t digits, uint32_t& value) {
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find('\t', start);
    fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

bool ParseRow(std::string line, RegisteredPlugin& row) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::vector<std::string> fields = SplitTabs(line);
  if (fields.size() != 4 || !ParseGuid(fields[0], row.clsid) || fields[3].empty()) return false;
  row.displayName = fields[1];
  row.category = fields[2];
  row.modulePath = fields[3];
  return true;
}

}  // namespace

std::string RegistryFilePath() {
  std::string configured = EnvironmentValue("ZQINTRFU_REGISTRY");
  if (!configured.empty()) return configured;
  return (std::filesystem::u8path(UserDataFolder()) / "ZQIntrfu" / "registry.txt").u8string();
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

bool ParseGuid(const std::string& text, GUID& out) {
  if (text.size() != GuidTextLength || text.front() != '{' || text.back() != '}') return false;
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
  uint32_t part = 0;
  if (!ReadHex(text, 1, 8, part)) return false;
  out.Data1 = part;
  if (!ReadHex(text, 10, 4, part)) return false;
  out.Data2 = static_cast<uint16_t>(part);
  if (!ReadHex(text, 15, 4, part)) return false;
  out.Data3 = static_cast<uint16_t>(part);
  // The last eight bytes: two before the fourth hyphen, six after it.
  const size_t starts[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, starts[i], 2, part)) return false;
    out.Data4[i] = static_cast<uint8_t>(part);
  }
  return true;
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
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    RegisteredPlugin row;
    if (ParseRow(text.substr(start, end - start), row) && row.category == category) {
      out.push_back(row);
    }
    start = end + 1;
  }
  return true;
}
