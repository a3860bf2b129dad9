#include "host/file_target.h"

#include <utility>

#include "core/unicode.h"
#include "host/error_text.h"
#include "host/file_problem.h"

namespace {

std::string FlacProblem(const std::string& path, FlacCheckDepth depth, FlacMetadata* metadata) {
  FlacVerdict verdict = InspectFlacFile(path, depth);
  switch (verdict.check) {
    case FlacCheck::kFlac:
      if (metadata) *metadata = std::move(verdict.metadata);
      return std::string();
    case FlacCheck::kNotFlac:
      return "not a FLAC file";
    case FlacCheck::kDamaged:
      return "damaged metadata (" + verdict.detail + ")";
    case FlacCheck::kUnreadable:
      break;
  }
  return WithReason("the file could not be read", ErrorText(verdict.error));
}

}  // namespace

const PluginModule* PluginForFile(const PluginCatalog& catalog, const std::string& path,
                                  std::string& reason, FlacCheckDepth depth,
                                  FlacMetadata* metadata) {
  reason = FileKindProblem(path);
  if (!reason.empty()) return nullptr;
  if (!NameCanBePassed(path)) {
    reason = "the name cannot be passed to the plug-in";
    return nullptr;
  }
  const PluginModule* plugin = catalog.ForFile(path);
  if (!plugin) {
    reason = "no plug-in for this file";
    return nullptr;
  }
  reason = FlacProblem(path, depth, metadata);
  return reason.empty() ? plugin : nullptr;
}

ComPtr<ITagHandler> OpenInPlugin(const PluginModule& plugin, const std::string& path,
                                 std::string& reason) {
  ComPtr<ITagHandler> handler = plugin.CreateHandler(reason);
  if (!handler) return nullptr;
  const Utf16String widePath = PathToUtf16(path);
  if (handler->OpenFile(widePath.c_str()) != TagResultOk) {
    // The file passed every check a read needs, so only a lock or memory is left.
    reason =
        "the plug-in could not load the file (another program held it too long, or memory ran "
        "out)";
    return nullptr;
  }
  return handler;
}

ComPtr<ITagHandler> OpenForTags(const PluginCatalog& catalog, const std::string& path,
                                std::string& reason) {
  const PluginModule* plugin = PluginForFile(catalog, path, reason);
  return plugin ? OpenInPlugin(*plugin, path, reason) : nullptr;
}
