// One plug-in module loaded by path, with the class factory of its tag-handler class.
// Handlers made by it must be released before the module goes.
#pragma once

#include <memory>
#include <string>

#include "core/com_ptr.h"
#include "platform/dynamic_library.h"

class PluginModule {
 public:
  // Loads the module and asks it for the factory of `clsid`. Null with the reason in
  // `error` when the module cannot be loaded (naming a module it imports that is missing
  // beside it, where the system does not) or does not serve the class.
  static std::unique_ptr<PluginModule> Load(const std::string& path, REFCLSID clsid,
                                            std::string& error);

  // Releases the factory, then unloads the module unless its DllCanUnloadNow says that it
  // is still in use.
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // A new tag handler, or null with the reason in `error`.
  ComPtr<ITagHandler> CreateHandler(std::string& error) const;

  const std::string& Path() const { return path_; }
  // The file filter and display name that the plug-in gives for itself.
  const std::string& FileFilter() const { return fileFilter_; }
  const std::string& DisplayName() const { return displayName_; }
  // Whether its handlers say why a call failed and what a commit did (ITagStatus).
  bool OffersStatus() const { return offersStatus_; }

 private:
  PluginModule(const std::string& path, std::unique_ptr<DynamicLibrary> library);
  bool ReadPluginInfo(std::string& error);

  std::string path_;
  // Declared before the factory so that the factory is released before the unload.
  std::unique_ptr<DynamicLibrary> library_;
  ComPtr<IClassFactory> factory_;
  std::string fileFilter_;
  std::string displayName_;
  bool offersStatus_ = false;
};

// The text of an HRESULT for messages, such as "0x80004005".
std::string HresultText(HRESULT result);
