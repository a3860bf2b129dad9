// What several commands share: setting up the plug-ins for a run and reporting a command
// line that does not fit the command.
#pragma once

#include <string>

#include "host/command_line.h"
#include "host/diagnostics.h"
#include "host/plugin_catalog.h"

// The plug-ins of this run: the module of --plugin, or the registered ones. False when
// --plugin names a module that cannot be used; registered modules that cannot be loaded
// are reported and left out.
bool LoadCatalog(const CommandLine& line, Diagnostics& diagnostics, PluginCatalog& catalog);

// A module path made absolute, so that the system loader takes it as a path and does not
// search its library folders for it.
std::string AbsoluteModulePath(const std::string& path);

// Reports the mistake and points at the command's help; returns the usage exit status.
int UsageError(const std::string& command, const std::string& reason, Diagnostics& diagnostics);
