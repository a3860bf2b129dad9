#include "host/file_target.h"

#include "core/unicode.h"
#include "host/file_problem.h"
#include "host/plugin_status.h"

const PluginModule* PluginForFile(const PluginCatalog& catalog, const std::string& path,
                                  std::string& reason) {
  if (!NameCanBePassed(path)) {
    reason = "the name cannot be passed to the plug-in";
    return nullptr;
  }
  const PluginModule* plugin = catalog.ForFile(path);
  if (plugin) return plugin;
  // No plug-in is asked, so what stands at the path is the host's to tell: a folder given to
  // get is a folder, not a file of some other kind.
  reason = FileKindProblem(path);
  if (reason.empty()) reason = "no plug-in for this file";
  return nullptr;
}

bool OpenInHandler(ITagHandler& handler, const std::string& path, std::string& reason) {
  const Utf16String widePath = PathToUtf16(path);
  const TagResult result = handler.OpenFile(widePath.c_str());
  if (result == TagResultOk) return true;
  reason = PluginFailureText(
      handler, "the plug-in could not open the file (result " + std::to_string(result) + ")");
  return false;
}

ComPtr<ITagHandler> OpenInPlugin(const PluginModule& plugin, const std::string& path,
                                 std::string& reason) {
  ComPtr<ITagHandler> handler = plugin.CreateHandler(reason);
  if (!handler || !OpenInHandler(*handler, path, reason)) return nullptr;
  return handler;
}

ComPtr<ITagHandler> OpenForTags(const PluginCatalog& catalog, const std::string& path,
                                std::string& reason) {
  const PluginModule* plugin = PluginForFile(catalog, path, reason);
  return plugin ? OpenInPlugin(*plugin, path, reason) : nullptr;
}
