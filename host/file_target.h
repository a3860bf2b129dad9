// A file's way to its plug-in: the plug-in chosen by the file's name, and the file opened in
// a new tag handler. The plug-in judges the file itself; the host only refuses what it never
// hands on. Each failure comes with the reason in the words the host reports.
#pragma once

#include <string>

#include "core/com_ptr.h"
#include "host/plugin_catalog.h"

// The plug-in for the file, or null with `reason` set: its name cannot be handed on, or no
// plug-in takes it (then what stands at the path, when it is no file, is the reason).
const PluginModule* PluginForFile(const PluginCatalog& catalog, const std::string& path,
                                  std::string& reason);

// Loads the file in `handler`; false with `reason` set: the plug-in's own reason for refusing
// the file, or a generic one from a plug-in that gives none.
bool OpenInHandler(ITagHandler& handler, const std::string& path, std::string& reason);

// A new handler with the file loaded, or null with `reason` set: the plug-in's own reason
// for refusing the file, or a generic one from a plug-in that gives none.
ComPtr<ITagHandler> OpenInPlugin(const PluginModule& plugin, const std::string& path,
                                 std::string& reason);

// Both steps: the plug-in found and a new handler with the file loaded; null with `reason`
// set.
ComPtr<ITagHandler> OpenForTags(const PluginCatalog& catalog, const std::string& path,
                                std::string& reason);
