/*
 * Wraps the system's module loader: the constructor keeps either a handle or an error text, symbol
 * lookups go through that handle, and the destructor gives it back, so a pointer looked up here
 * must not outlive the object.
 */
#include "platform/dynamic_library.h"

#include "core/unicode.h"

#ifdef _WIN32
#include <windows.h>

DynamicLibrary::DynamicLibrary(const std::string& path) {
  const Utf16String wide = Utf16FromUtf8(path);
  // The module's own folder is searched for its imports, as for a registered COM server.
  HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return;
  }
  handle_ = reinterpret_cast<void*>(module);
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

#else
#include <dlfcn.h>

DynamicLibrary::DynamicLibrary(const std::string& path) {
  // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
  // module's symbols from later loads.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // Read once and kept, because dlerror clears its message as it returns it.
    const char* reason = ::dlerror();
    error_ = reason ? reason : "dlopen failed";
  }
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

#endif
