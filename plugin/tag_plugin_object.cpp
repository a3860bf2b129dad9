#include "plugin/tag_plugin_object.h"

#include "plugin/boundary.h"
#include "plugin/plugin_strings.h"
#include "plugin/status_report.h"
#include "plugin/tag_file_call.h"

namespace {

constexpr uint32_t kInterfaceRecordVersion = 1;

bool SameFailure(const Failure& a, const Failure& b) {
  return a.reason == b.reason && a.systemError == b.systemError && a.block == b.block &&
         a.offset == b.offset;
}

}  // namespace

TagPluginObject::TagPluginObject(IUnknown* outer)
    : ComObjectBase(outer), serial_(NewObjectSerial()) {}

TagPluginObject::~TagPluginObject() = default;

HRESULT TagPluginObject::QueryOwnInterface(REFIID iid, void** out) {
  // Each reference is taken through the interface handed out, so that an aggregated object
  // counts it on its outer object.
  if (SameGuid(iid, IidTagHandler)) {
    ITagHandler* handler = this;
    *out = handler;
    handler->AddRef();
    return S_OK;
  }
  if (SameGuid(iid, IidTagStatus)) {
    ITagStatus* status = this;
    *out = status;
    status->AddRef();
    return S_OK;
  }
  if (SameGuid(iid, IidTagMetadata)) {
    ITagMetadata* metadata = this;
    *out = metadata;
    metadata->AddRef();
    return S_OK;
  }
  return ComObjectBase::QueryOwnInterface(iid, out);
}

TagFile& TagPluginObject::EnsureTagFile() {
  // A construction that throws leaves the pointer null, so the next call tries again.
  if (!tagFile_) tagFile_.reset(new TagFile());
  return *tagFile_;
}

template <typename Commit>
TagResult TagPluginObject::CommitCall(Commit commit) {
  return ExclusiveTagFileCall([&](Failure& failure) -> TagResult {
    if (openFailed_) {
      failure = FailureOf(TagReasonNoFileOpen);
      return TagResultFailed;
    }
    TagFile& tagFile = EnsureTagFile();
    // A failed commit keeps the changes pending for the next commit or close, and says so.
    if (!commit(tagFile)) {
      failure = tagFile.LastFailure();
      return TagResultFailed;
    }
    RecordCommitOutcome(serial_, tagFile.LastCommitOutcome());
    return TagResultOk;
  });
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
  return ExclusiveTagFileCall([&](Failure& failure) -> TagResult {
    // Until the load is known to have worked the object holds no file; a throw leaves it so.
    openFailed_ = true;
    TagFile& tagFile = EnsureTagFile();
    if (!tagFile.Open(path)) {
      failure = tagFile.LastFailure();
      return TagResultFailed;
    }
    openFailed_ = false;
    return TagResultOk;
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::OpenFileAlias(const Utf16Char* path) {
  // Through the table, so the alias always does what OpenFile does.
  ITagHandler* handler = this;
  return handler->OpenFile(path);
}

TagResult STDMETHODCALLTYPE TagPluginObject::CommitTags() {
  return CommitCall([](TagFile& tagFile) { return tagFile.Commit(); });
}

TagResult STDMETHODCALLTYPE TagPluginObject::CloseFile() {
  // Closing commits; the loaded state stays readable, as after a commit.
  return CommitCall([](TagFile& tagFile) { return tagFile.Commit(); });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetTagValue(TagId id, TagValueKind* kind, void* buffer,
                                                         uint32_t* size) {
  return ExclusiveTagFileCall([&](Failure& failure) -> TagResult {
    if (openFailed_) {
      if (size != nullptr) *size = 0;
      failure = FailureOf(TagReasonNoFileOpen);
      return TagResultNoValue;
    }
    // A read's result says all there is to say; the TagFile's failure is still the one its
    // last open or commit left.
    return EnsureTagFile().GetTag(id, kind, buffer, size);
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::Reserved1(uint32_t /*a*/, uint32_t /*b*/,
                                                       uint32_t /*c*/, uint32_t /*d*/,
                                                       uint32_t /*e*/, uint32_t /*f*/) {
  return TagResultNotOffered;
}

TagResult STDMETHODCALLTYPE TagPluginObject::SetTagValue(TagId id, TagValueKind kind,
                                                         const void* buffer, uint32_t size) {
  return ExclusiveTagFileCall([&](Failure& failure) -> TagResult {
    if (openFailed_) {
      failure = FailureOf(TagReasonNoFileOpen);
      return TagResultFailed;
    }
    TagFile& tagFile = EnsureTagFile();
    const Failure before = tagFile.LastFailure();
    const TagResult result = tagFile.SetTag(id, kind, buffer, size);
    // The TagFile's reason is this write's only when the write changed it; an unchanged one
    // may be what the last open or commit left.
    if (!SameFailure(tagFile.LastFailure(), before)) failure = tagFile.LastFailure();
    return result;
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::Reserved2(uint32_t /*a*/, uint32_t /*b*/,
                                                       uint32_t /*c*/, uint32_t /*d*/,
                                                       uint32_t /*e*/, uint32_t /*f*/) {
  return TagResultNotOffered;
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetLastFailure(TagFailureRecord* record) {
  return FillFailureRecord(LastCallFailure(serial_), record);
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetLastFailureText(Utf16Char* buffer, uint32_t* size) {
  // Not recorded anywhere: a status call leaves the status as it was.
  TagReason thrown = TagReasonNone;
  return GuardTagCall([&] { return FillFailureText(LastCallFailure(serial_), buffer, size); },
                      thrown);
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetCommitOutcome(TagCommitOutcome* outcome) {
  if (outcome == nullptr) return TagResultFailed;
  if (LastCommitOutcome(serial_, *outcome)) return TagResultOk;
  *outcome = TagCommitNothingToWrite;
  return TagResultNoValue;
}

HRESULT CreateTagPluginObject(IUnknown* outer, NonDelegatingUnknown** object) {
  *object = nullptr;
  return GuardHresult([&] {
    *object = new TagPluginObject(outer);
    return S_OK;
  });
}
