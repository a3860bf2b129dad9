// The checks a file passes before it reaches a plug-in, and its opening in a new tag
// handler. Each failure comes with the reason in the words the host reports.
#pragma once

#include <string>

#include "core/com_ptr.h"
#include "host/flac_check.h"
#include "host/plugin_catalog.h"

// The plug-in for the file, or null with `reason` set: the file is missing or no regular
// file, its name cannot be handed on, no plug-in takes its name, it cannot be read, it is
// not a FLAC file, or its metadata is damaged as far as `depth` looks. What the check saw of
// the metadata goes into `metadata` when it is given.
const PluginModule* PluginForFile(const PluginCatalog& catalog, const std::string& path,
                                  std::string& reason,
                                  FlacCheckDepth depth = FlacCheckDepth::kStructure,
                                  FlacMetadata* metadata = nullptr);

// A new handler with the file loaded, or null with `reason` set.
ComPtr<ITagHandler> OpenInPlugin(const PluginModule& plugin, const std::string& path,
                                 std::string& reason);

// Both steps: the file checked, its plug-in found and a new handler with the file loaded;
// null with `reason` set.
ComPtr<ITagHandler> OpenForTags(const PluginCatalog& catalog, const std::string& path,
                                std::string& reason);
