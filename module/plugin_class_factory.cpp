#include "module/plugin_class_factory.h"

#include "module/module_state.h"
#include "plugin/boundary.h"
#include "tessary_plugin.h"

PluginClassFactory* PluginClassFactory::Create(const PluginClassEntry* entry) {
  return new PluginClassFactory(entry);
}

HRESULT STDMETHODCALLTYPE PluginClassFactory::QueryInterface(REFIID iid, void** out) {
  return GuardHresult([&] {
    if (out == nullptr) return E_POINTER;
    if (SameGuid(iid, IidUnknown) || SameGuid(iid, IidClassFactory)) {
      AddRef();
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  });
}

ULONG STDMETHODCALLTYPE PluginClassFactory::AddRef() {
  return static_cast<ULONG>(++referenceCount_);
}

ULONG STDMETHODCALLTYPE PluginClassFactory::Release() {
  // Only the decrement's own result may decide: another thread can change the count after.
  const uint32_t remaining = --referenceCount_;
  if (remaining == 0) delete this;
  return static_cast<ULONG>(remaining);
}

HRESULT STDMETHODCALLTYPE PluginClassFactory::CreateInstance(IUnknown* outer, REFIID iid,
                                                             void** out) {
  // Null on every failure, as COM has it; a successful query is what sets it.
  if (out != nullptr) *out = nullptr;
  return GuardHresult([&] {
    // An aggregating caller needs the inner object's own unknown to reach its interfaces.
    if (outer != nullptr && !SameGuid(iid, IidUnknown)) return CLASS_E_NOAGGREGATION;
    // Refused before anything is built: the new object would have nowhere to go.
    if (out == nullptr) return E_POINTER;

    NonDelegatingUnknown* object = nullptr;
    const HRESULT result = entry_->creator(outer, &object);
    if (result < 0) return result;
    // From here the creator's reference is dropped on every way out, a throw included.
    struct CreatorReference {
      NonDelegatingUnknown* object;
      ~CreatorReference() { object->Release(); }
    } creatorReference{object};
    // The query adds the caller's reference; dropping the creator's one leaves the caller
    // with the only reference, or destroys the object when the query failed.
    return object->QueryInterface(iid, out);
  });
}

HRESULT STDMETHODCALLTYPE PluginClassFactory::LockServer(BOOL lock) {
  return GuardHresult([&] {
    CountServerLock(lock != 0);
    return S_OK;
  });
}
