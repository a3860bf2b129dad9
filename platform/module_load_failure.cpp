/*
 * Tells a missing import from other load failures by loading the module again on Windows;
 * elsewhere the answer is a plain false.
 */
#include "platform/module_load_failure.h"

#ifdef _WIN32
#include <windows.h>

#include "core/unicode.h"

bool ImportedModuleMissing(const std::string& path) {
  const Utf16String wide = Utf16FromUtf8(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // A missing module file gives the same ERROR_MOD_NOT_FOUND, so that case is ruled out first.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  // The same search as the host's own load: the module's folder first.
  const HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module) {
    FreeLibrary(module);
    return false;
  }
  return GetLastError() == ERROR_MOD_NOT_FOUND;
}

#else

bool ImportedModuleMissing(const std::string&) {
  return false;
}

#endif
