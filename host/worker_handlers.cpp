/*
 * Picks the plug-in module for a file, finds or makes the worker's one handler for it and opens
 * the file there; a failure at any step gives null.
 */
#include "host/worker_handlers.h"

#include "host/file_target.h"

ComPtr<ITagHandler> WorkerHandlers::Open(const std::string& path, std::string& reason,
                                         const PluginModule** plugin) {
  const PluginModule* module = PluginForFile(catalog_, path, reason);
  if (plugin) *plugin = module;
  if (!module) return nullptr;
  ITagHandler* handler = HandlerOf(*module, reason);
  if (!handler || !OpenInHandler(*handler, path, reason)) return nullptr;
  // handlers_ keeps its own reference, so the returned pointer needs another one to release.
  handler->AddRef();
  return ComPtr<ITagHandler>(handler);
}

ITagHandler* WorkerHandlers::HandlerOf(const PluginModule& module, std::string& reason) {
  for (const auto& made : handlers_) {
    if (made.first == &module) return made.second.get();
  }
  ComPtr<ITagHandler> handler = module.CreateHandler(reason);
  if (!handler) return nullptr;
  handlers_.emplace_back(&module, std::move(handler));
  return handlers_.back().second.get();
}
