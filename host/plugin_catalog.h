// The tag plug-ins the host can use for a run: every module registered in the category
// "CATEGORY_Tag_Unicode", or the one module named with --plugin, loaded once and picked per
// file by its file filter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/plugin_module.h"

struct CatalogProblem {
  std::string subject;  // the module or registry file at fault
  std::string reason;
};

class PluginCatalog {
 public:
  // Loads every registered tag plug-in. Rows whose module cannot be loaded are left out
  // and described in `problems`, as is a registry that cannot be read.
  static PluginCatalog FromRegistry(std::vector<CatalogProblem>& problems);

  // Loads one module by path; it then serves every file, whatever its filter says. Empty,
  // with the reason in `problem`, when it cannot be loaded.
  static PluginCatalog FromModule(const std::string& path, CatalogProblem& problem);

  // The plug-in for a file, chosen by the file name's match with the filters in registry
  // order; null when none matches.
  const PluginModule* ForFile(const std::string& path) const;

  bool Empty() const { return modules_.empty(); }

 private:
  std::vector<std::unique_ptr<PluginModule>> modules_;
  bool chosenByUser_ = false;
};
