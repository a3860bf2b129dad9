// Why the system refused to load a module, where its own words do not say: on Windows,
// "error 126" means that the module or one it imports was not found, without naming which.
#pragma once

#include <string>

// True when loading the module at the UTF-8 path fails because a module it imports cannot be
// found while its own file is there. Tries the load once more to learn it, so it is for after
// a failed load only. Always false where the loader's own message names the missing module
// (dlerror does).
bool ImportedModuleMissing(const std::string& path);
