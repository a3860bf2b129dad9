#include "plugin/com_object_base.h"

#include "plugin/boundary.h"
#include "plugin/live_objects.h"
#include "tessary_plugin.h"

ComObjectBase::ComObjectBase(IUnknown* outer)
    : controllingUnknown_(outer != nullptr ? outer : OwnUnknown()) {
  CountObjectCreated();
}

ComObjectBase::~ComObjectBase() {
  CountObjectDestroyed();
}

HRESULT STDMETHODCALLTYPE ComObjectBase::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (SameGuid(iid, IidUnknown)) {
    *out = OwnUnknown();
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  // A derived class's answer may be more than a cast; whatever it throws stays here.
  const HRESULT result = GuardHresult([&] { return QueryOwnInterface(iid, out); });
  if (result < 0) *out = nullptr;
  return result;
}

ULONG STDMETHODCALLTYPE ComObjectBase::AddRef() {
  return static_cast<ULONG>(++referenceCount_);
}

ULONG STDMETHODCALLTYPE ComObjectBase::Release() {
  // Only the decrement's own result may decide: another thread can change the count after.
  const uint32_t remaining = --referenceCount_;
  if (remaining != 0) return static_cast<ULONG>(remaining);
  BeforeDestroy();
  delete this;
  return 0;
}

void STDMETHODCALLTYPE ComObjectBase::BeforeDestroy() {
  // References taken and dropped by the destructor's work must not reach 0 a second time.
  referenceCount_ = 1;
}

HRESULT ComObjectBase::QueryOwnInterface(REFIID /*iid*/, void** /*out*/) {
  return E_NOINTERFACE;
}
