// The plug-in object that the host creates: offers ITagHandler and serves every tag call
// from the one TagFile it creates on first use and owns until it is destroyed. No exception
// leaves it: the engine operations run through the boundary guard, and the record and
// reserved operations only fill the host's record.
#pragma once

#include <memory>

#include "platform/com_types.h"
#include "plugin/com_object_base.h"
#include "plugin/delegating_interface.h"
#include "tagfile/tag_file.h"
#include "tessary_plugin.h"

class TagPluginObject final : public ComObjectBase,
                              public DelegatingInterface<TagPluginObject, ITagHandler> {
 public:
  explicit TagPluginObject(IUnknown* outer);

  TagResult STDMETHODCALLTYPE GetInterfaceRecord(TagInterfaceRecord* record) override;
  TagResult STDMETHODCALLTYPE Reserved0(uint32_t a, uint32_t b) override;
  TagResult STDMETHODCALLTYPE GetPluginInfo(TagPluginInfo* info) override;
  TagResult STDMETHODCALLTYPE OpenFile(const Utf16Char* path) override;
  TagResult STDMETHODCALLTYPE OpenFileAlias(const Utf16Char* path) override;
  TagResult STDMETHODCALLTYPE CommitTags() override;
  TagResult STDMETHODCALLTYPE CloseFile() override;
  TagResult STDMETHODCALLTYPE GetTagValue(TagId id, TagValueKind* kind, void* buffer,
                                          uint32_t* size) override;
  TagResult STDMETHODCALLTYPE Reserved1(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                        uint32_t f) override;
  TagResult STDMETHODCALLTYPE SetTagValue(TagId id, TagValueKind kind, const void* buffer,
                                          uint32_t size) override;
  TagResult STDMETHODCALLTYPE Reserved2(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                        uint32_t f) override;

 protected:
  HRESULT QueryOwnInterface(REFIID iid, void** out) override;

 private:
  // Uncommitted changes are dropped with the engine.
  ~TagPluginObject() override;

  // The engine, created when first needed; throws when it cannot be made.
  TagFile& Engine();
  // The result of `operation` on the engine, or TagResultFailed when the engine cannot be
  // made or anything throws.
  template <typename Operation>
  TagResult WithEngine(Operation operation);

  std::unique_ptr<TagFile> engine_;
};

// The class registry's creator: a new TagPluginObject aggregated by `outer` (may be null),
// its own unknown stored in `object` with reference count 1. Null and E_OUTOFMEMORY when it
// cannot be allocated; never throws.
HRESULT CreateTagPluginObject(IUnknown* outer, NonDelegatingUnknown** object);
