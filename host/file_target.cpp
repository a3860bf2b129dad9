#include "host/file_target.h"

#include "host/file_bytes.h"
#include "host/flac_marker.h"
#include "host/utf8_text.h"

namespace {

std::string FlacProblem(const std::string& path) {
  switch (CheckFlacMarker(path)) {
    case FlacCheck::Flac:
      return std::string();
    case FlacCheck::NotFlac:
      return "not a FLAC file";
    case FlacCheck::Unreadable:
      break;
  }
  return "the file could not be read";
}

}  // namespace

const PluginModule* PluginForFile(const PluginCatalog& catalog, const std::string& path,
                                  std::string& reason) {
  const PathKind kind = KindOfPath(path);
  if (kind == PathKind::Missing) {
    reason = "no such file";
    return nullptr;
  }
  if (kind != PathKind::RegularFile) {
    reason = "not a FLAC file";
    return nullptr;
  }
  // The plug-in takes UTF-16 paths; a name that is not UTF-8 would reach it as another.
  if (!IsValidUtf8(path)) {
    reason = "the file name is not valid UTF-8";
    return nullptr;
  }
  const PluginModule* plugin = catalog.ForFile(path);
  if (!plugin) {
    reason = "no plug-in for this file";
    return nullptr;
  }
  reason = FlacProblem(path);
  return reason.empty() ? plugin : nullptr;
}

ComPtr<ITagHandler> OpenInPlugin(const PluginModule& plugin, const std::string& path,
                                 std::string& reason) {
  ComPtr<ITagHandler> handler = plugin.CreateHandler(reason);
  if (!handler) return nullptr;
  const Utf16String widePath = Utf16FromUtf8(path);
  if (handler->OpenFile(widePath.c_str()) != TagResultOk) {
    reason = "the file could not be read";
    return nullptr;
  }
  return handler;
}

ComPtr<ITagHandler> OpenForTags(const PluginCatalog& catalog, const std::string& path,
                                std::string& reason) {
  const PluginModule* plugin = PluginForFile(catalog, path, reason);
  return plugin ? OpenInPlugin(*plugin, path, reason) : nullptr;
}
