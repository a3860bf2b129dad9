#include "host/plugin_module.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/unicode.h"
#include "host/file_bytes.h"
#include "host/plugin_status.h"
#include "platform/module_load_failure.h"

namespace {

// Modules that were still in use when their last handler went; they stay loaded until the
// process ends, because unloading them would take code from under their live objects.
void KeepLoaded(std::unique_ptr<DynamicLibrary> library) {
  static std::vector<std::unique_ptr<DynamicLibrary>> kept;
  kept.push_back(std::move(library));
}

std::string FromUtf16(const Utf16Char* text) {
  return text ? Utf16ToUtf8(text, Utf16Length(text)) : std::string();
}

// The module the plug-in imports from the host application's registration library, as the
// build names its file.
constexpr char kRegistrarFile[] = TESSARY_REGISTRAR_FILE;

// The loader's words, unless they hide which module was missing: then the registration
// library, when it is not beside the plug-in.
std::string LoadFailure(const std::string& path, const DynamicLibrary& library) {
  const std::string failed = "the plug-in module could not be loaded: ";
  if (!ImportedModuleMissing(path)) return failed + library.Error();
  const std::filesystem::path folder = std::filesystem::u8path(path).parent_path();
  if (!PathIsPresent((folder / std::filesystem::u8path(kRegistrarFile)).u8string())) {
    return failed + kRegistrarFile + ", which it needs, was not found beside it";
  }
  return failed + "a module it needs was not found (" + library.Error() + ")";
}

}  // namespace

std::string HresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX",
                static_cast<unsigned long>(static_cast<uint32_t>(result)));
  return text;
}

PluginModule::PluginModule(const std::string& path, std::unique_ptr<DynamicLibrary> library)
    : path_(path), library_(std::move(library)) {}

PluginModule::~PluginModule() {
  factory_.reset();
  // As COM does: a module without the export, or one that answers other than S_OK, stays.
  auto canUnloadNow = library_->Export<DllCanUnloadNowFunction>("DllCanUnloadNow");
  if (!canUnloadNow || canUnloadNow() != S_OK) KeepLoaded(std::move(library_));
}

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, REFCLSID clsid,
                                                 std::string& error) {
  auto library = std::make_unique<DynamicLibrary>(path);
  if (!library->IsLoaded()) {
    error = LoadFailure(path, *library);
    return nullptr;
  }
  auto getClassObject = library->Export<DllGetClassObjectFunction>("DllGetClassObject");
  if (!getClassObject) {
    error = "not a plug-in module (it has no DllGetClassObject)";
    return nullptr;
  }
  std::unique_ptr<PluginModule> module(new PluginModule(path, std::move(library)));
  void* factory = nullptr;
  const HRESULT result = getClassObject(clsid, IidClassFactory, &factory);
  if (result != S_OK || !factory) {
    error = "the plug-in module offers no tag plug-in class (" + HresultText(result) + ")";
    return nullptr;
  }
  module->factory_.reset(static_cast<IClassFactory*>(factory));
  if (!module->ReadPluginInfo(error)) return nullptr;
  return module;
}

ComPtr<ITagHandler> PluginModule::CreateHandler(std::string& error) const {
  void* handler = nullptr;
  const HRESULT result = factory_->CreateInstance(nullptr, IidTagHandler, &handler);
  if (result != S_OK || !handler) {
    error = "the plug-in could not create a tag handler (" + HresultText(result) + ")";
    return nullptr;
  }
  return ComPtr<ITagHandler>(static_cast<ITagHandler*>(handler));
}

bool PluginModule::ReadPluginInfo(std::string& error) {
  ComPtr<ITagHandler> handler = CreateHandler(error);
  if (!handler) return false;
  TagPluginInfo info{};
  handler->GetPluginInfo(&info);
  offersStatus_ = ::OffersStatus(*handler);
  fileFilter_ = FromUtf16(info.fileFilter);
  displayName_ = FromUtf16(info.displayName);
  return true;
}
