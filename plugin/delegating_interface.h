// The IUnknown part of an interface that an object derived from ComObjectBase offers: it
// forwards to the controlling unknown, so an aggregated object speaks for its outer object.
// A separate base because those three slots must not override the object's own unknown.
// They only forward, so they need no guard of their own: the own unknown guards itself.
#pragma once

#include "platform/com_types.h"

template <typename Object, typename Interface>
class DelegatingInterface : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) final {
    return Controlling()->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() final { return Controlling()->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() final { return Controlling()->Release(); }

 protected:
  DelegatingInterface() = default;
  ~DelegatingInterface() = default;

 private:
  IUnknown* Controlling() { return static_cast<Object*>(this)->ControllingUnknown(); }
};
