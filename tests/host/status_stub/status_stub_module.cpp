// A plug-in module for the host's tests that never touches a file: its handler holds the
// host's sets in memory and fails or succeeds as the environment says, giving its reasons
// through ITagStatus in the plug-in's own words (FailureText). It lets the host's reading of
// reasons and commit outcomes be tried on every build.
//
//   TESSARY_STUB_OPEN_REASON=N    OpenFile fails with reason N
//   TESSARY_STUB_COMMIT_REASON=N  CommitTags and CloseFile fail with reason N
//   TESSARY_STUB_OUTCOME=N        a commit that succeeds reports outcome N (default: in place
//                                 when anything was set, else nothing to write)
//   TESSARY_STUB_BLOCK=B, TESSARY_STUB_OFFSET=O  where damaged metadata lie
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "core/failure.h"
#include "core/unicode.h"
#include "platform/com_types.h"
#include "tessary_plugin.h"

namespace {

// Counts the handlers that exist, for DllCanUnloadNow. The factory is not counted. It is atomic
// because handlers may be created and released on different threads.
std::atomic<long> liveObjects{0};

// Reads the environment anew at each call, so a variable changed between two calls takes effect.
// An unset or empty variable gives the fallback; text that does not start with a number gives 0,
// as strtol does.
long Setting(const char* name, long otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : otherwise;
}

// One object behind two interfaces. Calls that work on tags or the file record how they ended
// through Finish, and the ITagStatus getters only read that record, so asking for the reason does
// not disturb it.
class StubHandler final : public ITagHandler, public ITagStatus {
 public:
  StubHandler() { ++liveObjects; }
  ~StubHandler() { --liveObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the ITagHandler pointer whichever interface was asked, since COM
    // tells objects apart by comparing their IUnknown pointers. The casts matter: the two bases
    // lie at different addresses within the object.
    if (SameGuid(iid, IidUnknown) || SameGuid(iid, IidTagHandler)) {
      *out = static_cast<ITagHandler*>(this);
    } else if (SameGuid(iid, IidTagStatus)) {
      *out = static_cast<ITagStatus*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // The pointer handed out carries a reference of its own, which the caller must release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because no member may be read once the object has deleted
    // itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  TagResult STDMETHODCALLTYPE GetInterfaceRecord(TagInterfaceRecord* record) override {
    *record = {sizeof(TagInterfaceRecord), 1, 0, 0};
    return TagResultOk;
  }
  TagResult STDMETHODCALLTYPE Reserved0(uint32_t, uint32_t) override { return TagResultNotOffered; }
  TagResult STDMETHODCALLTYPE GetPluginInfo(TagPluginInfo* info) override {
    // Static, because the record is given the addresses of these strings and is read after this
    // call has returned.
    static const Utf16Char filter[] = TESSARY_UTF16("*.flac");
    static const Utf16Char name[] = TESSARY_UTF16("Status Stub");
    *info = {filter, name, name, 0, 0};
    return TagResultOk;
  }
  TagResult STDMETHODCALLTYPE OpenFile(const Utf16Char*) override {
    // The old values go even when the open is about to fail, and nothing is committed first. The
    // path is not looked at.
    values_.clear();
    open_ = Finish(Setting("TESSARY_STUB_OPEN_REASON", 0)) == TagResultOk;
    return open_ ? TagResultOk : TagResultFailed;
  }
  TagResult STDMETHODCALLTYPE OpenFileAlias(const Utf16Char* path) override {
    return OpenFile(path);
  }
  TagResult STDMETHODCALLTYPE CommitTags() override {
    if (!open_) return Finish(TagReasonNoFileOpen);
    // On failure the values, the changed mark and the last outcome all stay as they were, so a
    // later commit that succeeds still reports the pending change.
    const TagResult result = Finish(Setting("TESSARY_STUB_COMMIT_REASON", 0));
    if (result == TagResultOk) {
      // After a set, the first good commit reports in place and a second one right after it
      // reports nothing to write, because the mark is cleared below. The environment's outcome
      // replaces either.
      const long written = changed_ ? TagCommitInPlace : TagCommitNothingToWrite;
      outcome_ = static_cast<TagCommitOutcome>(Setting("TESSARY_STUB_OUTCOME", written));
      changed_ = false;
    }
    return result;
  }
  TagResult STDMETHODCALLTYPE CloseFile() override {
    // Closing commits first, and a commit that fails leaves the file open, so the caller can try
    // again without losing its values.
    const TagResult result = CommitTags();
    if (result == TagResultOk) open_ = false;
    return result;
  }
  TagResult STDMETHODCALLTYPE GetTagValue(TagId id, TagValueKind* kind, void* buffer,
                                          uint32_t* size) override {
    const auto found = values_.find(id);
    // A tag set to an empty value reads the same as one that was never set. The result is returned
    // by hand because Finish would answer with the general failure.
    if (found == values_.end() || found->second.second.empty()) {
      Finish(TagReasonNoValue);
      return TagResultNoValue;
    }
    const std::string& bytes = found->second.second;
    *kind = found->second.first;
    // The size goes in as the room in the buffer and comes out as the length of the value. With no
    // buffer, or one too small, nothing is copied and the call still succeeds: for a value of 6
    // bytes and room for 4, the caller gets 6 back and can ask again.
    const bool fits = buffer && *size >= bytes.size();
    if (fits) std::memcpy(buffer, bytes.data(), bytes.size());
    *size = static_cast<uint32_t>(bytes.size());
    return Finish(TagReasonNone);
  }
  TagResult STDMETHODCALLTYPE Reserved1(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t) override {
    return TagResultNotOffered;
  }
  TagResult STDMETHODCALLTYPE SetTagValue(TagId id, TagValueKind kind, const void* buffer,
                                          uint32_t size) override {
    if (!open_) {
      Finish(TagReasonNoFileOpen);
      return TagResultFailed;
    }
    // A null buffer gives an empty value, which is how a tag is emptied here.
    std::string bytes(static_cast<const char*>(buffer), buffer ? size : 0);
    // The terminator the host sends with text is not part of the value.
    while (kind == TagValueKindText && bytes.size() >= 2 && bytes[bytes.size() - 1] == 0 &&
           bytes[bytes.size() - 2] == 0) {
      // Takes off one UTF-16 unit at a time. The letter a with its terminator is 61 00 00 00: the
      // last two bytes go, and the loop stops at 61 00 because 61 is not zero. Numbers skip the
      // loop, so their zero bytes stay.
      bytes.resize(bytes.size() - 2);
    }
    values_[id] = {kind, bytes};
    // Marked even when the new value equals the old one.
    changed_ = true;
    return Finish(TagReasonNone);
  }
  TagResult STDMETHODCALLTYPE Reserved2(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t) override {
    return TagResultNotOffered;
  }

  TagResult STDMETHODCALLTYPE GetLastFailure(TagFailureRecord* record) override {
    // The caller states in recordSize how large its record is; one under 8 bytes is refused and
    // left untouched.
    if (!record || record->recordSize < 8) return TagResultFailed;
    TagFailureRecord full{sizeof full, failure_.reason, failure_.systemError, failure_.block,
                          failure_.offset};
    std::memcpy(record, &full, record->recordSize < sizeof full ? record->recordSize : sizeof full);
    record->recordSize =
        full.recordSize < record->recordSize ? full.recordSize : record->recordSize;
    return TagResultOk;
  }
  TagResult STDMETHODCALLTYPE GetLastFailureText(Utf16Char* buffer, uint32_t* size) override {
    if (!size) return TagResultFailed;
    const Utf16String text = Utf16FromUtf8(FailureText(failure_));
    // The size is in bytes and no terminator is included, so a text of five units reports 10. As
    // with GetTagValue, a null or short buffer gets the needed size and no text.
    const uint32_t bytes = static_cast<uint32_t>(text.size() * sizeof(Utf16Char));
    if (buffer && *size >= bytes) std::memcpy(buffer, text.data(), bytes);
    *size = bytes;
    return TagResultOk;
  }
  TagResult STDMETHODCALLTYPE GetCommitOutcome(TagCommitOutcome* outcome) override {
    if (!outcome) return TagResultFailed;
    *outcome = outcome_;
    return TagResultOk;
  }

 private:
  // Replaces the status, as every call that reaches the file does.
  TagResult Finish(long reason) {
    // Starts from a fresh Failure, so a block or offset from an earlier call cannot linger beside
    // a new reason.
    failure_ = FailureOf(static_cast<TagReason>(reason));
    if (reason == TagReasonDamagedMetadata) {
      // Damaged metadata is the one reason that carries a place. Each part is -1 when its variable
      // is not set.
      failure_.block = static_cast<int32_t>(Setting("TESSARY_STUB_BLOCK", -1));
      failure_.offset = Setting("TESSARY_STUB_OFFSET", -1);
    }
    return reason == TagReasonNone ? TagResultOk : TagResultFailed;
  }

  // Starts at one for whoever created the object, so creation needs no AddRef and must be matched
  // by a Release.
  std::atomic<ULONG> references_{1};
  // The bytes as they were set, less a text's terminator, with the kind they were given.
  std::map<TagId, std::pair<TagValueKind, std::string>> values_;
  Failure failure_;
  TagCommitOutcome outcome_ = TagCommitNothingToWrite;
  bool open_ = false;
  bool changed_ = false;
};

class StubFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // No AddRef follows a success, since the factory's counts are constants and it is never
    // deleted.
    if (!SameGuid(iid, IidUnknown) && !SameGuid(iid, IidClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // One factory for the module's life: counting is not what these tests look at.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The form of new that returns null, since a C++ exception must not leave a COM method.
    StubHandler* handler = new (std::nothrow) StubHandler();
    if (!handler) return E_OUTOFMEMORY;
    const HRESULT result = handler->QueryInterface(iid, out);
    // Gives up the creator's reference. If the interface was found, the count goes from 2 to 1 and
    // the caller owns the object; if not, it goes from 1 to 0 and the handler deletes itself.
    handler->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Lives as long as the module, which lets its AddRef and Release do nothing.
StubFactory factory;

}  // namespace

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The module offers a single class, and any other identifier is turned away before the factory
  // is asked.
  if (!SameGuid(clsid, ClsidTessaryPlugin)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, out);
}

TESSARY_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // S_FALSE asks the host to keep the module loaded, since a living handler still needs its code
  // for Release and the destructor.
  return liveObjects == 0 ? S_OK : S_FALSE;
}
