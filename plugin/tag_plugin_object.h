// The plug-in object that the host creates: offers ITagHandler, ITagStatus and ITagMetadata
// and serves every tag call from the one TagFile it creates on first use and owns until it is
// destroyed. One call at a time reaches the TagFile; one that arrives meanwhile is refused. Each
// call that reaches the TagFile leaves its reason in the calling thread's status. No exception
// leaves it: the TagFile operations and the status text run through the boundary guard, and the
// record, reserved and status operations only fill the host's memory.
#pragma once

#include <atomic>
#include <memory>

#include "core/failure.h"
#include "platform/com_types.h"
#include "plugin/call_status.h"
#include "plugin/com_object_base.h"
#include "plugin/delegating_interface.h"
#include "tagfile/tag_file.h"
#include "tessary_plugin.h"

class TagPluginObject final : public ComObjectBase,
                              public DelegatingInterface<TagPluginObject, ITagHandler>,
                              public DelegatingInterface<TagPluginObject, ITagStatus>,
                              public DelegatingInterface<TagPluginObject, ITagMetadata> {
 public:
  explicit TagPluginObject(IUnknown* outer);

  // ITagHandler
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

  // ITagStatus: the calling thread's status for this object; they change nothing.
  TagResult STDMETHODCALLTYPE GetLastFailure(TagFailureRecord* record) override;
  TagResult STDMETHODCALLTYPE GetLastFailureText(Utf16Char* buffer, uint32_t* size) override;
  TagResult STDMETHODCALLTYPE GetCommitOutcome(TagCommitOutcome* outcome) override;

  // ITagMetadata: every comment and picture of the open file, through the same TagFile.
  TagResult STDMETHODCALLTYPE GetVendor(TagTextEncoding encoding, void* buffer,
                                        uint32_t* size) override;
  TagResult STDMETHODCALLTYPE GetCommentCount(uint32_t* count) override;
  TagResult STDMETHODCALLTYPE GetCommentName(uint32_t index, TagTextEncoding encoding, void* buffer,
                                             uint32_t* size) override;
  TagResult STDMETHODCALLTYPE GetCommentValue(uint32_t index, TagTextEncoding encoding,
                                              void* buffer, uint32_t* size) override;
  TagResult STDMETHODCALLTYPE SetComment(TagTextEncoding encoding, const void* name,
                                         const void* const* values, uint32_t count) override;
  TagResult STDMETHODCALLTYPE AddComment(TagTextEncoding encoding, const void* name,
                                         const void* value) override;
  TagResult STDMETHODCALLTYPE RemoveComment(TagTextEncoding encoding, const void* name) override;
  TagResult STDMETHODCALLTYPE RemoveAllComments() override;
  TagResult STDMETHODCALLTYPE GetPictureCount(uint32_t* count) override;
  TagResult STDMETHODCALLTYPE GetPicture(uint32_t index, TagPictureRecord* record) override;
  TagResult STDMETHODCALLTYPE GetPictureText(uint32_t index, TagPictureText which,
                                             TagTextEncoding encoding, void* buffer,
                                             uint32_t* size) override;
  TagResult STDMETHODCALLTYPE GetPictureData(uint32_t index, void* buffer, uint32_t* size) override;
  TagResult STDMETHODCALLTYPE SetPicture(uint32_t pictureType, TagTextEncoding encoding,
                                         const void* mimeType, const void* description,
                                         const void* data, uint32_t size) override;
  TagResult STDMETHODCALLTYPE RemovePicture(uint32_t index) override;
  TagResult STDMETHODCALLTYPE RemovePictures(uint32_t pictureType) override;

 protected:
  HRESULT QueryOwnInterface(REFIID iid, void** out) override;

 private:
  // Uncommitted changes are dropped with the TagFile.
  ~TagPluginObject() override;

  // The TagFile, created when first needed; throws when it cannot be made.
  TagFile& EnsureTagFile();
  // Runs `operation` as the object's one call: refused with TagReasonObjectBusy when another
  // call has the object. The operation returns its result and may say why it failed in the
  // Failure it is given; whatever it throws becomes TagResultFailed. Either way the outcome
  // replaces the calling thread's status.
  template <typename Operation>
  TagResult ExclusiveTagFileCall(Operation operation);
  // The commit or close that `commit` runs, refused after a failed open; a success records
  // what it did.
  template <typename Commit>
  TagResult CommitCall(Commit commit);
  // A call of ITagMetadata: refused after a failed open; `body` gets the TagFile and the
  // Failure to fill, and a failed result without a reason of its own takes the TagFile's.
  template <typename Body>
  TagResult MetadataCall(Body body);

  const ObjectSerial serial_;
  std::atomic<bool> busy_{false};
  // The last OpenFile failed: until the next one succeeds no tag is read or written and
  // nothing is committed, so that what the host writes back cannot reach the file.
  bool openFailed_ = false;
  std::unique_ptr<TagFile> tagFile_;
};

// The class registry's creator: a new TagPluginObject aggregated by `outer` (may be null),
// its own unknown stored in `object` with reference count 1. Null and E_OUTOFMEMORY when it
// cannot be allocated; never throws.
HRESULT CreateTagPluginObject(IUnknown* outer, NonDelegatingUnknown** object);
