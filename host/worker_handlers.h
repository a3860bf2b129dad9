// The tag handlers of one worker of a run: one object per plug-in module, made through the
// module's class factory the first time the worker needs it and used for every file after,
// since each open drops what the object held of the file before. A worker is used on one
// thread at a time; separate workers share nothing but the loaded modules.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/com_ptr.h"
#include "host/plugin_catalog.h"

class WorkerHandlers {
 public:
  explicit WorkerHandlers(const PluginCatalog& catalog) : catalog_(catalog) {}

  const PluginCatalog& Catalog() const { return catalog_; }

  // The worker's handler for the file's plug-in with the file opened in it (a reference of
  // the caller's own), or null with `reason` set as OpenForTags sets it. `plugin`, when given,
  // is set to the module chosen, or null.
  ComPtr<ITagHandler> Open(const std::string& path, std::string& reason,
                           const PluginModule** plugin = nullptr);

 private:
  // The worker's handler of `module`, made on first use; null with `reason` set.
  ITagHandler* HandlerOf(const PluginModule& module, std::string& reason);

  const PluginCatalog& catalog_;
  std::vector<std::pair<const PluginModule*, ComPtr<ITagHandler>>> handlers_;
};
