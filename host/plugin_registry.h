// The registration library's record of installed plug-ins, as the host reads it: a UTF-8
// text file with one row per class and category, fields separated by tabs: class identifier
// in braces, display name, category, full path of the module.
#pragma once

#include <string>
#include <vector>

#include "platform/com_types.h"

struct RegisteredPlugin {
  CLSID clsid{};
  std::string displayName;
  std::string category;
  std::string modulePath;
};

// ZQINTRFU_REGISTRY when set, else ZQIntrfu/registry.txt in the user's data folder; empty
// when there is no such folder.
std::string RegistryFilePath();

// The rows of `category`, in file order. A missing file, and one that holds no row at all
// (empty, as the last unregister leaves it), has one row, for the plug-in installed with this
// host (BundledModulePath), when there is one and it serves `category`. False when the file
// exists but cannot be read. Lines that are not well-formed rows are passed over.
bool ReadRegisteredPlugins(const std::string& path, const std::string& category,
                           std::vector<RegisteredPlugin>& out);

// The plug-in module that was built and installed with this program: the one beside it (a
// build tree, a Windows folder), else the one in the plug-in folder of its installation.
// Empty when neither is there.
std::string BundledModulePath();

// Removes the rows whose module is `modulePath`, for a module that is gone and so cannot
// unregister itself; every other line stays as it stands. The file is replaced as a whole
// (written beside it, then renamed over it). `removed` counts the rows; false with the
// reason when the file cannot be read or replaced.
bool RemoveRowsOfModule(const std::string& registryPath, const std::string& modulePath,
                        size_t& removed, std::string& reason);
