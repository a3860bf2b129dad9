/*
 * Fills a run's plug-in catalog from either the one module named on the command line or the
 * registry, never both, and sends what went wrong to the diagnostics.
 */
#include "host/command_support.h"

#include <filesystem>
#include <system_error>

#include "host/commands.h"
#include "host/plugin_registry.h"

std::string AbsoluteModulePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full =
      std::filesystem::absolute(std::filesystem::u8path(path), error);
  // When the path cannot be made absolute, the caller gets it back as given.
  return error ? path : full.u8string();
}

bool LoadCatalog(const CommandLine& line, Diagnostics& diagnostics, PluginCatalog& catalog) {
  if (!line.pluginPath.empty()) {
    CatalogProblem problem;
    catalog = PluginCatalog::FromModule(AbsoluteModulePath(line.pluginPath), problem);
    if (catalog.Empty()) diagnostics.Report(line.pluginPath, problem.reason);
    return !catalog.Empty();
  }
  std::vector<CatalogProblem> problems;
  catalog = PluginCatalog::FromRegistry(problems);
  for (const CatalogProblem& problem : problems)
    diagnostics.Report(problem.subject, problem.reason);
  // An empty catalog is reported here yet still returns true, so the caller goes on with no
  // plug-ins; only an unusable --plugin module returns false.
  if (catalog.Empty()) {
    diagnostics.ReportUsage("no tag plug-in is registered in " + RegistryFilePath() +
                            "; add one with 'tessary-tag register MODULE' or use --plugin MODULE");
  }
  return true;
}

int UsageError(const std::string& command, const std::string& reason, Diagnostics& diagnostics) {
  diagnostics.ReportUsage(reason + " (see 'tessary-tag " + command + " --help')");
  return kExitUsage;
}
