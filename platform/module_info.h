// Facts about loaded modules and the user's environment that registration needs.
#pragma once

#include <string>

#include "platform/com_types.h"

// Full UTF-8 path of the module that `module` (as stored on process attach) identifies;
// empty when it cannot be found.
std::string ModuleFileName(HINSTANCE module);

// The module whose code or data holds `address`; null when none does.
HINSTANCE ModuleContaining(const void* address);

// A UTF-8 environment variable, or empty.
std::string EnvironmentValue(const char* name);

// The per-user folder for application data (UTF-8), created when missing.
std::string UserDataFolder();

// UTF-8 folder of the running executable, without a trailing separator.
std::string ExecutableFolder();
