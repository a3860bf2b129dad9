#include "plugin/tag_plugin_object.h"

#include "plugin/boundary.h"
#include "plugin/plugin_strings.h"

namespace {

constexpr uint32_t kInterfaceRecordVersion = 1;

}  // namespace

TagPluginObject::TagPluginObject(IUnknown* outer) : ComObjectBase(outer) {}

TagPluginObject::~TagPluginObject() = default;

HRESULT TagPluginObject::QueryOwnInterface(REFIID iid, void** out) {
  if (!SameGuid(iid, IidTagHandler)) return ComObjectBase::QueryOwnInterface(iid, out);
  ITagHandler* handler = this;
  *out = handler;
  // Through the interface, so that an aggregated object counts the reference on its outer.
  handler->AddRef();
  return S_OK;
}

TagFile& TagPluginObject::Engine() {
  // A construction that throws leaves the pointer null, so the next call tries again.
  if (!engine_) engine_.reset(new TagFile());
  return *engine_;
}

// Every operation that needs the engine reports TagResultFailed when the engine cannot be
// made or throws: no other code says "nothing was done" to the host.
template <typename Operation>
TagResult TagPluginObject::WithEngine(Operation operation) {
  return GuardTagCall([&] { return operation(Engine()); });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetInterfaceRecord(TagInterfaceRecord* record) {
  // The host always passes a record; a null one is refused rather than written through.
  if (record == nullptr) return TagResultFailed;
  record->recordSize = sizeof(TagInterfaceRecord);
  record->version = kInterfaceRecordVersion;
  record->reservedA = 0;
  record->reservedB = 0;
  return TagResultOk;
}

TagResult STDMETHODCALLTYPE TagPluginObject::Reserved0(uint32_t /*a*/, uint32_t /*b*/) {
  return TagResultOk;
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetPluginInfo(TagPluginInfo* info) {
  if (info == nullptr) return TagResultFailed;
  info->fileFilter = kModuleFileFilter;
  info->description = kModuleDescription;
  info->displayName = kModuleDisplayName;
  info->flagA = 0;
  info->flagB = 1;
  return TagResultOk;
}

TagResult STDMETHODCALLTYPE TagPluginObject::OpenFile(const Utf16Char* path) {
  return WithEngine(
      [path](TagFile& engine) { return engine.Open(path) ? TagResultOk : TagResultFailed; });
}

TagResult STDMETHODCALLTYPE TagPluginObject::OpenFileAlias(const Utf16Char* path) {
  // Through the table, so the alias always does what OpenFile does.
  ITagHandler* handler = this;
  return handler->OpenFile(path);
}

TagResult STDMETHODCALLTYPE TagPluginObject::CommitTags() {
  // A failed commit keeps the changes pending for the next commit or close, and says so.
  return WithEngine(
      [](TagFile& engine) { return engine.Commit() ? TagResultOk : TagResultFailed; });
}

TagResult STDMETHODCALLTYPE TagPluginObject::CloseFile() {
  return WithEngine([](TagFile& engine) { return engine.Close() ? TagResultOk : TagResultFailed; });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetTagValue(TagId id, TagValueKind* kind, void* buffer,
                                                         uint32_t* size) {
  return WithEngine([&](TagFile& engine) { return engine.GetTag(id, kind, buffer, size); });
}

TagResult STDMETHODCALLTYPE TagPluginObject::Reserved1(uint32_t /*a*/, uint32_t /*b*/,
                                                       uint32_t /*c*/, uint32_t /*d*/,
                                                       uint32_t /*e*/, uint32_t /*f*/) {
  return TagResultNotOffered;
}

TagResult STDMETHODCALLTYPE TagPluginObject::SetTagValue(TagId id, TagValueKind kind,
                                                         const void* buffer, uint32_t size) {
  return WithEngine([&](TagFile& engine) { return engine.SetTag(id, kind, buffer, size); });
}

TagResult STDMETHODCALLTYPE TagPluginObject::Reserved2(uint32_t /*a*/, uint32_t /*b*/,
                                                       uint32_t /*c*/, uint32_t /*d*/,
                                                       uint32_t /*e*/, uint32_t /*f*/) {
  return TagResultNotOffered;
}

HRESULT CreateTagPluginObject(IUnknown* outer, NonDelegatingUnknown** object) {
  *object = nullptr;
  return GuardHresult([&] {
    *object = new TagPluginObject(outer);
    return S_OK;
  });
}
