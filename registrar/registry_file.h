// The stand-in's record of registrations, read and replaced as a whole.
#pragma once

#include <string>
#include <vector>

#include "core/registry_row.h"

struct RegistryContents {
  std::vector<RegistryRow> rows;
  // Lines that are not rows of ours, kept as they stand so that a rewrite loses nothing.
  std::vector<std::string> foreignLines;
};

// A missing file reads as empty. False when the file exists but cannot be read.
bool ReadRegistryFile(const std::string& path, RegistryContents& contents);

// Replaces the whole file: writes a temporary file beside it, then renames it over the
// file, so that readers see the old contents or the new, never a mixture. Creates the
// folder when missing. False when the file could not be replaced; it is then unchanged.
bool WriteRegistryFile(const std::string& path, const RegistryContents& contents);
