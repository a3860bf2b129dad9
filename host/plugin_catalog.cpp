/*
 * Loads the usable plug-in modules and picks one for a file. FromRegistry and FromModule fill the
 * catalog, which owns its modules, so the pointer ForFile returns is good only while the catalog
 * lives.
 */
#include "host/plugin_catalog.h"

#include <filesystem>

#include "host/glob_match.h"
#include "host/plugin_registry.h"
#include "tessary_plugin.h"

namespace {

// Filters are matched against the name alone, so folders in the path have no influence.
std::string FileNameOf(const std::string& path) {
  return std::filesystem::u8path(path).filename().u8string();
}

}  // namespace

PluginCatalog PluginCatalog::FromRegistry(std::vector<CatalogProblem>& problems) {
  PluginCatalog catalog;
  const std::string registry = RegistryFilePath();
  std::vector<RegisteredPlugin> rows;
  if (!ReadRegisteredPlugins(registry, TESSARY_CATEGORY, rows)) {
    problems.push_back({registry, "the plug-in registry could not be read"});
    return catalog;
  }
  // A module that fails is noted and the loop goes on. The rest keep their registry order, which
  // decides in ForFile when several filters match.
  for (const RegisteredPlugin& row : rows) {
    std::string error;
    std::unique_ptr<PluginModule> module = PluginModule::Load(row.modulePath, row.clsid, error);
    if (module) {
      catalog.modules_.push_back(std::move(module));
    } else {
      problems.push_back({row.modulePath, error});
    }
  }
  return catalog;
}

PluginCatalog PluginCatalog::FromModule(const std::string& path, CatalogProblem& problem) {
  PluginCatalog catalog;
  catalog.chosenByUser_ = true;
  std::string error;
  // A bare path has no registry row to supply a class id, so the fixed one is used.
  std::unique_ptr<PluginModule> module = PluginModule::Load(path, ClsidTessaryPlugin, error);
  if (module) {
    catalog.modules_.push_back(std::move(module));
  } else {
    problem = {path, error};
  }
  return catalog;
}

const PluginModule* PluginCatalog::ForFile(const std::string& path) const {
  // A module chosen by the user skips the filters; the list is empty if it failed to load.
  if (chosenByUser_) return modules_.empty() ? nullptr : modules_.front().get();
  const std::string name = FileNameOf(path);
  for (const std::unique_ptr<PluginModule>& module : modules_) {
    if (FilterMatches(module->FileFilter(), name)) return module.get();
  }
  return nullptr;
}
