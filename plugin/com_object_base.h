// The reference-counted base of the module's COM objects: its own (non-delegating) unknown,
// the hook run before destruction and the controlling unknown that aggregation needs.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com_types.h"

// An object's own unknown. Its table starts with IUnknown's three slots, answered for this
// object alone even when it is aggregated, followed by the destructor and the hook.
struct NonDelegatingUnknown : IUnknown {
  virtual ~NonDelegatingUnknown() = default;
  // Called by the last Release just before the object is destroyed.
  virtual void STDMETHODCALLTYPE BeforeDestroy() = 0;
};

class ComObjectBase : public NonDelegatingUnknown {
 public:
  ComObjectBase(const ComObjectBase&) = delete;
  ComObjectBase& operator=(const ComObjectBase&) = delete;

  // IID_IUnknown gives this own unknown; the rest is left to QueryOwnInterface. A null `out`
  // is refused with E_POINTER. Nothing that QueryOwnInterface throws leaves it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) final;
  // Counting allocates nothing, and the destructors that the last Release runs do not throw.
  ULONG STDMETHODCALLTYPE AddRef() final;
  // The release that brings the count to 0 destroys and frees the object.
  ULONG STDMETHODCALLTYPE Release() final;
  void STDMETHODCALLTYPE BeforeDestroy() override;

  IUnknown* OwnUnknown() { return this; }
  // The outer object when aggregated, else the own unknown. Not reference-counted.
  IUnknown* ControllingUnknown() const { return controllingUnknown_; }

 protected:
  // Reference count 1; counts as a live object of the module until destroyed.
  explicit ComObjectBase(IUnknown* outer);
  ~ComObjectBase() override;

  // Interfaces of the derived class other than IUnknown: on success stores the interface
  // with a reference taken through it and returns S_OK; else returns E_NOINTERFACE.
  virtual HRESULT QueryOwnInterface(REFIID iid, void** out);

 private:
  std::atomic<uint32_t> referenceCount_{1};
  IUnknown* controllingUnknown_;
};
