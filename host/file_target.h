// The checks a file passes before it reaches a plug-in, and its opening in a new tag
// handler. Each failure comes with the reason in the words the host reports.
#pragma once

#include <string>

#include "host/com_ptr.h"
#include "host/plugin_catalog.h"

// The plug-in for the file, or null with `reason` set: the file is missing, no plug-in
// takes its name, it is not a FLAC file, or its name cannot be handed on.
const PluginModule* PluginForFile(const PluginCatalog& catalog, const std::string& path,
                                  std::string& reason);

// A new handler with the file loaded, or null with `reason` set.
ComPtr<ITagHandler> OpenInPlugin(const PluginModule& plugin, const std::string& path,
                                 std::string& reason);

// Both steps: the file checked, its plug-in found and a new handler with the file loaded;
// null with `reason` set.
ComPtr<ITagHandler> OpenForTags(const PluginCatalog& catalog, const std::string& path,
                                std::string& reason);
