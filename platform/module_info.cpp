/*
 * Finds where modules and the executable lie on disk and reads the environment, through Win32
 * calls on Windows and through dladdr and /proc elsewhere. ModuleContaining yields a handle that
 * ModuleFileName accepts. Failed lookups of a module or variable give null or an empty string, not
 * an exception.
 */
#include "platform/module_info.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/unicode.h"

#ifdef _WIN32
#include <windows.h>

namespace {
std::string ModulePath(HMODULE module) {
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(module, buffer, 32768);
  // A cut-off path comes back with a length equal to the buffer size, so it is refused, not
  // returned short.
  if (length == 0 || length >= 32768) return std::string();
  return Utf16ToUtf8(buffer, length);
}
}  // namespace

std::string ModuleFileName(HINSTANCE module) {
  // Null must stop here: GetModuleFileNameW would take it to mean the executable, as
  // ExecutableFolder does on purpose.
  return module ? ModulePath(reinterpret_cast<HMODULE>(module)) : std::string();
}

HINSTANCE ModuleContaining(const void* address) {
  HMODULE module = nullptr;
  // The module's reference count stays as it was, so callers must not pass the result to
  // FreeLibrary.
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module)) return nullptr;
  return reinterpret_cast<HINSTANCE>(module);
}

std::string ExecutableFolder() {
  return std::filesystem::u8path(ModulePath(nullptr)).parent_path().u8string();
}

std::string EnvironmentValue(const char* name) {
  const Utf16String wideName = Utf16FromUtf8(name);
  const wchar_t* value = _wgetenv(wideName.c_str());
  return value ? Utf16ToUtf8(value, Utf16Length(value)) : std::string();
}

std::string UserDataFolder() {
  std::string folder = EnvironmentValue("APPDATA");
  if (folder.empty()) folder = EnvironmentValue("USERPROFILE");
  return folder;
}

#else
#include <dlfcn.h>
#include <unistd.h>

std::string ModuleFileName(HINSTANCE module) {
  Dl_info info;
  if (!module || ::dladdr(module, &info) == 0 || !info.dli_fname) return std::string();
  std::error_code error;
  // The loader may know the module by a relative name, which is resolved against the current
  // folder.
  const std::filesystem::path full = std::filesystem::absolute(info.dli_fname, error);
  return error ? std::string(info.dli_fname) : full.string();
}

HINSTANCE ModuleContaining(const void* address) {
  Dl_info info;
  if (::dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

std::string ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string UserDataFolder() {
  std::string folder = EnvironmentValue("XDG_DATA_HOME");
  if (folder.empty()) {
    const std::string home = EnvironmentValue("HOME");
    // HOME=/home/u gives /home/u/.local/share; without HOME the folder lies under /tmp.
    folder = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

#endif
