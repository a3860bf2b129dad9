// The plug-in module as a host reaches it: loaded by path from the test program's folder,
// once per process, and used only through its four exports.
#pragma once

#include <string>

#include "tessary_plugin.h"

struct PluginExports {
  DllGetClassObjectFunction getClassObject = nullptr;
  DllCanUnloadNowFunction canUnloadNow = nullptr;
  DllRegisterServerFunction registerServer = nullptr;
  DllUnregisterServerFunction unregisterServer = nullptr;
};

// Full path of the module the tests load.
std::string PluginModulePath();

// The loaded module's exports, or null with the reason in `error` when the module could not
// be loaded or lacks one of them. The module stays loaded until the process ends.
const PluginExports* LoadedPlugin(std::string& error);
