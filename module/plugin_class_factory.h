// The class object handed out by DllGetClassObject: creates instances of one registry
// row's class. It is not counted as a live object; hosts keep the module with LockServer.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/class_registry.h"
#include "platform/com_types.h"

class PluginClassFactory final : public IClassFactory {
 public:
  // A new factory for `entry` with reference count 1; throws std::bad_alloc when memory runs
  // out. The caller's reference is freed by the last Release.
  static PluginClassFactory* Create(const PluginClassEntry* entry);

  // No exception leaves these: QueryInterface, CreateInstance and LockServer run through the
  // boundary guard; AddRef and Release only count and free.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  explicit PluginClassFactory(const PluginClassEntry* entry) : entry_(entry) {}
  ~PluginClassFactory() = default;

  std::atomic<uint32_t> referenceCount_{1};
  const PluginClassEntry* entry_;
};
