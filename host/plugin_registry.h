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

// The rows of `category`, in file order. A missing file has one row, for the plug-in
// installed with this host (BundledModulePath), when there is one and it serves `category`.
// False when the file exists but cannot be read. Lines that are not well-formed rows are
// passed over.
bool ReadRegisteredPlugins(const std::string& path, const std::string& category,
                           std::vector<RegisteredPlugin>& out);

// The plug-in module that was built and installed with this program: the one beside it (a
// build tree, a Windows folder), else the one in the plug-in folder of its installation.
// Empty when neither is there.
std::string BundledModulePath();
