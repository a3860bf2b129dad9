// A host's whole session through the exports, run again and again with the N-th allocation
// refused, for N = 1, 2, 3, ... until a session runs without a refusal. For every N no
// exception may escape, every result must be one that the operation may truthfully give, the
// file must hold its old or its complete new state and be whole, and no object may live on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "allocation_probe.h"
#include "com_test_support.h"
#include "platform/files.h"
#include "reason_readback.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t AudioSamples = 4096;
constexpr uint32_t DurationMs = AudioSamples * 1000 / 44100;
// Far more allocations than a session makes: reaching it means the loop never ends.
constexpr int MostRefusals = 200000;

const char* const OldTitle = "Morning";
const char* const NewTitle = "Evening, in a title that has grown";
constexpr uint32_t OldTrack = 7;
constexpr uint32_t NewTrack = 12;

Bytes OldCover() {
  return PngImage(4, 3);
}

// The three edits of a session, in the order the session makes them.
enum Edit : uint32_t { EditTitle = 1, EditTrack = 2, EditCover = 4 };
constexpr uint32_t AllEdits = EditTitle | EditTrack | EditCover;

// One file layout, described in a line; how much the new cover outgrows the padding decides
// the write path.
struct LayoutCase {
  const char* name;
  uint32_t padding;
  size_t newCoverTail;  // opaque bytes after the new cover's PNG chunks
};

const LayoutCase layoutCases[] = {
    // 4 KiB of padding takes every edit: the metadata is rewritten in place.
    {"EditsFitIntoPadding", 4096, 200},
    // 64 bytes of padding and a 3 KB cover: the file is rewritten through the journal.
    {"EditsOutgrowPadding", 64, 3000},
};

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const LayoutCase& layout, std::ostream* out) {
  *out << layout.name;
}

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// What a file holds for the session's tags, as a fresh object reads it.
struct TagValues {
  std::string title;
  uint32_t track = 0;
  Bytes cover;
  bool operator==(const TagValues& other) const {
    return title == other.title && track == other.track && cover == other.cover;
  }
};

std::string Describe(const TagValues& values) {
  return "TITLE=\"" + values.title + "\" TRACKNUMBER=" + std::to_string(values.track) +
         " cover of " + std::to_string(values.cover.size()) + " bytes";
}

// Faults of one layout, each with the values of N that showed it.
class FaultLog {
 public:
  void Add(int n, const std::string& fault) {
    std::vector<int>& ns = faults_[fault];
    if (ns.empty() || ns.back() != n) ns.push_back(n);
  }
  void Report(const std::string& layout) const {
    for (const auto& [fault, ns] : faults_) {
      std::ostringstream at;
      for (size_t i = 0; i < ns.size() && i < 20; ++i) at << (i ? ", " : "") << ns[i];
      if (ns.size() > 20) at << " and " << ns.size() - 20 << " more";
      ADD_FAILURE() << layout << ": " << fault << " (N = " << at.str() << ")";
    }
  }

 private:
  std::map<std::string, std::vector<int>> faults_;
};

class HostSession;

class AllocationFailureTest : public PluginTest, public testing::WithParamInterface<LayoutCase> {
 protected:
  friend class HostSession;

  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    const LayoutCase& layout = GetParam();
    // Four comments, the case's padding, a 4x3 PNG front cover, 4096 samples of audio.
    path = dir.File("song.flac");
    widePath = dir.WidePath("song.flac");
    original = FlacFixture()
                   .Comments({std::string("TITLE=") + OldTitle, "ARTIST=The Band",
                              "TRACKNUMBER=" + std::to_string(OldTrack), "ALBUM=Early Works"})
                   .Padding(layout.padding)
                   .Picture(3, OldCover())
                   .Audio(AudioSamples)
                   .Build();
    audio = AudioRegion(original);
    ASSERT_FALSE(audio.empty());
    newTitle = Utf16FromUtf8(NewTitle);
    // As a host hands text over: its terminator counted.
    newTitle.push_back(0);
    newCover = PngImage(40, 30);
    const Bytes tail = Pattern(layout.newCoverTail, 0x5A);
    newCover.insert(newCover.end(), tail.begin(), tail.end());
  }

  TagValues Expected(uint32_t edits) const {
    TagValues values;
    values.title = edits & EditTitle ? NewTitle : OldTitle;
    values.track = edits & EditTrack ? NewTrack : OldTrack;
    values.cover = edits & EditCover ? newCover : OldCover();
    return values;
  }

  TagResult SetEdit(ITagHandler& handler, Edit edit) const {
    switch (edit) {
      case EditTitle:
        return handler.SetTagValue(TagIdTitle, TagValueKindText, newTitle.data(),
                                   static_cast<uint32_t>(newTitle.size() * sizeof(Utf16Char)));
      case EditTrack:
        return handler.SetTagValue(TagIdTrackNumber, TagValueKindInteger, &NewTrack,
                                   sizeof NewTrack);
      case EditCover:
        return handler.SetTagValue(TagIdCover, TagValueKindInteger, newCover.data(),
                                   static_cast<uint32_t>(newCover.size()));
    }
    return TagResultFailed;
  }

  // The file's tags as a fresh object reads them, nothing refused.
  TagValues ReadBack() const {
    TagValues values;
    ComPtr<ITagHandler> handler = NewHandler();
    if (!handler || handler->OpenFile(widePath.c_str()) != TagResultOk) return values;
    TagResult result = TagResultOk;
    values.title = Narrow(ReadTextTag(*handler, TagIdTitle, result));
    TagValueKind kind = 0;
    uint32_t size = sizeof values.track;
    handler->GetTagValue(TagIdTrackNumber, &kind, &values.track, &size);
    size = 1;
    if (handler->GetTagValue(TagIdCover, &kind, nullptr, &size) == TagResultOk) {
      values.cover.resize(size);
      handler->GetTagValue(TagIdCover, &kind, values.cover.data(), &size);
    }
    return values;
  }

  // The file each subset of the edits makes in a session that nothing refuses, checked once:
  // whole, its audio untouched, and holding exactly those edits.
  void WriteReferences() {
    for (uint32_t edits = 0; edits <= AllEdits; ++edits) {
      SCOPED_TRACE("edits " + std::to_string(edits));
      ASSERT_TRUE(WriteFileBytes(path, original));
      {
        ComPtr<ITagHandler> handler = NewHandler();
        ASSERT_TRUE(handler);
        ASSERT_EQ(handler->OpenFile(widePath.c_str()), TagResultOk);
        for (Edit edit : {EditTitle, EditTrack, EditCover}) {
          if (edits & edit) {
            ASSERT_EQ(SetEdit(*handler, edit), TagResultOk);
          }
        }
        ASSERT_EQ(handler->CloseFile(), TagResultOk);
      }
      const Bytes written = ReadFileBytes(path);
      ASSERT_TRUE(ParseLayout(written).valid);
      ASSERT_EQ(AudioRegion(written), audio);
      ASSERT_TRUE(DecodesWithMatchingMd5(path));
      ASSERT_EQ(ReadBack(), Expected(edits)) << Describe(ReadBack());
      if (edits == 0) {
        ASSERT_EQ(written, original) << "a session without edits wrote the file";
      }
      references[edits] = written;
    }
  }

  // "old", "new", or what is wrong with the file as it is now, for a session whose accepted
  // edits are `edits`.
  std::string FileState(uint32_t edits) const {
    const Bytes now = ReadFileBytes(path);
    // Without accepted edits the new state is the old one.
    if (now == references.at(edits)) return "new";
    if (now == original) return "old";
    std::string state = "neither the old nor the new state";
    const FlacLayout layout = ParseLayout(now);
    if (!layout.valid) return state + ", and its metadata does not parse";
    state += " (blocks " + ::Describe(layout.blocks) + ")";
    if (AudioRegion(now) != audio) return state + ", and its audio bytes changed";
    if (!DecodesWithMatchingMd5(path)) return state + ", and it does not decode";
    return state + "; a fresh object reads " + Describe(ReadBack());
  }

  TempDir dir;
  std::string path;
  Utf16String widePath;
  Bytes original;
  Bytes audio;
  Utf16String newTitle;
  Bytes newCover;
  std::map<uint32_t, Bytes> references;
};

// One host session with the probe refusing what it was told to. Every call into the module
// runs watched; the checks between the calls run unwatched.
class HostSession {
 public:
  HostSession(const AllocationFailureTest& test, const PluginExports& plugin,
              AllocationProbe& probe, FaultLog& faults, int n)
      : test_(test),
        plugin_(plugin),
        probe_(probe),
        faults_(faults),
        n_(n),
        refusedAtStart_(probe.Refused()) {}

  ~HostSession() {
    // After an escaped exception, so that the next session starts from an empty module.
    if (handler_ != nullptr) handler_->Release();
    if (factory_ != nullptr) factory_->Release();
  }

  void Run() {
    if (!CreateObject()) return;
    const TagResult opened = Call("OpenFile", [&] { return handler_->OpenFile(Path()); });
    if (opened == TagResultOk) {
      ReadTags();
      MakeEdits();
      const TagResult committed = Call("CommitTags", [&] { return handler_->CommitTags(); });
      ExpectEither(committed, TagResultOk, "CommitTags");
      const std::string state = test_.FileState(accepted_);
      if (state != "old" && state != "new") Fault("after CommitTags the file holds " + state);
    } else {
      ExpectEither(opened, TagResultOk, "OpenFile");
    }
    const TagResult closed = Call("CloseFile", [&] { return handler_->CloseFile(); });
    ExpectEither(closed, TagResultOk, "CloseFile");
    closeResult_ = closed;
    ReleaseObjects();
  }

  // Runs the whole session and the checks after it. An exception that escapes the module
  // lands here, since nothing else in the session throws.
  void RunAndCheck() {
    try {
      Run();
    } catch (...) {
      probe_.Pause();
      if (refusedIn_.empty() && RefusedYet()) refusedIn_ = operation_;
      Fault("an exception escaped from " + operation_);
      return;
    }
    const std::string state = test_.FileState(accepted_);
    if (closeResult_ == TagResultOk && state != "new") {
      Fault("CloseFile gave 0 but the file holds " +
            (state == "old" ? "its old state, without the accepted edits" : state));
    } else if (state != "old" && state != "new") {
      Fault("after the session the file holds " + state);
    }
    const Utf16String journalPath = Utf16FromUtf8(JournalName(test_.path));
    if (PathExists(journalPath.c_str())) {
      Fault("the journal was left behind");
      RemoveFileAt(journalPath.c_str());
    }
    if (plugin_.canUnloadNow() != S_OK) Fault("an object or a lock is left alive");
  }

  int OpenFileAllocations() const { return openFileAllocations_; }

 private:
  const Utf16Char* Path() const { return test_.widePath.c_str(); }

  template <typename Body>
  auto Call(const std::string& operation, Body&& body) -> decltype(body()) {
    operation_ = operation;
    const int countBefore = probe_.Count();
    const int refusedBefore = probe_.Refused();
    auto result = probe_.Watched(body);
    if (probe_.Refused() != refusedBefore) refusedIn_ = operation;
    if (operation == "OpenFile") openFileAllocations_ = probe_.Count() - countBefore;
    return result;
  }

  void Fault(const std::string& what) {
    const std::string where = refusedIn_.empty() ? "no refusal yet" : "refused in " + refusedIn_;
    faults_.Add(n_, where + ": " + what);
  }

  bool RefusedYet() const { return probe_.Refused() != refusedAtStart_; }

  // A refused allocation may turn a result into TagResultFailed; nothing else may change it.
  // A commit that the refusal failed says it was memory, not damage or a write error.
  void ExpectEither(TagResult result, TagResult expected, const std::string& operation) {
    if (result == expected) return;
    if (result != TagResultFailed || !RefusedYet()) {
      Fault(operation + " gave " + std::to_string(result));
      return;
    }
    if (handler_ && refusedIn_ == operation &&
        (operation == "CommitTags" || operation == "CloseFile")) {
      const std::string mismatch = ReasonMismatch(ReadLastReason(*handler_), TagReasonOutOfMemory);
      if (!mismatch.empty()) Fault(operation + ": " + mismatch);
    }
  }

  bool CreateObject() {
    void* out = nullptr;
    HRESULT result = Call("DllGetClassObject", [&] {
      return plugin_.getClassObject(ClsidTessaryPlugin, IidClassFactory, &out);
    });
    if (result != S_OK) {
      if (result != E_OUTOFMEMORY || !RefusedYet()) {
        Fault("DllGetClassObject gave " + Hex(result));
      }
      if (out != nullptr) Fault("DllGetClassObject failed and handed out a factory");
      return false;
    }
    factory_ = static_cast<IClassFactory*>(out);
    out = nullptr;
    result = Call("CreateInstance",
                  [&] { return factory_->CreateInstance(nullptr, IidTagHandler, &out); });
    if (result != S_OK) {
      if (result != E_OUTOFMEMORY || !RefusedYet()) Fault("CreateInstance gave " + Hex(result));
      if (out != nullptr) Fault("CreateInstance failed and handed out an object");
      ReleaseObjects();
      return false;
    }
    handler_ = static_cast<ITagHandler*>(out);
    return true;
  }

  void ReleaseObjects() {
    // Taken out first: a Release that throws must not be repeated by the destructor.
    if (ITagHandler* handler = std::exchange(handler_, nullptr)) {
      const ULONG left = Call("Release of the object", [&] { return handler->Release(); });
      if (left != 0) Fault("the object's last Release left " + std::to_string(left));
    }
    if (IClassFactory* factory = std::exchange(factory_, nullptr)) {
      const ULONG left = Call("Release of the factory", [&] { return factory->Release(); });
      if (left != 0) Fault("the factory's last Release left " + std::to_string(left));
    }
  }

  // The reads a host makes after opening: each gives the file's value or TagResultFailed.
  void ReadTags() {
    const TagValues file = test_.Expected(0);
    ReadText(TagIdTitle, "TITLE", file.title);
    ReadInteger(TagIdTrackNumber, "TRACKNUMBER", file.track);
    ReadInteger(TagIdDuration, "DURATION", DurationMs);
    ReadCover(file.cover);
  }

  void ReadText(TagId id, const std::string& name, const std::string& expected) {
    const std::string operation = "GetTagValue(" + name + ")";
    TagValueKind kind = 0;
    uint32_t size = 0;
    TagResult result =
        Call(operation, [&] { return handler_->GetTagValue(id, &kind, nullptr, &size); });
    if (result == TagResultFailed && RefusedYet()) return;
    const Utf16String text = Utf16FromUtf8(expected);
    const uint32_t bytes = static_cast<uint32_t>(text.size() * sizeof(Utf16Char));
    if (result != TagResultOk || kind != TagValueKindText || size != bytes) {
      Fault(operation + " for the size gave result " + std::to_string(result) + ", kind " +
            std::to_string(kind) + ", size " + std::to_string(size));
      return;
    }
    Utf16String read(text.size(), Utf16Char(0));
    uint32_t capacity = size;
    result =
        Call(operation, [&] { return handler_->GetTagValue(id, &kind, read.data(), &capacity); });
    if (result == TagResultFailed && RefusedYet()) return;
    if (result != TagResultOk || capacity != bytes || read != text) {
      Fault(operation + " for the text gave result " + std::to_string(result) + ", \"" +
            Narrow(read) + "\"");
    }
  }

  void ReadInteger(TagId id, const std::string& name, uint32_t expected) {
    const std::string operation = "GetTagValue(" + name + ")";
    TagValueKind kind = 0;
    uint32_t value = 0xDEADBEEF;
    uint32_t size = sizeof value;
    const TagResult result =
        Call(operation, [&] { return handler_->GetTagValue(id, &kind, &value, &size); });
    if (result == TagResultFailed && RefusedYet()) return;
    if (result != TagResultOk || kind != TagValueKindInteger || size != 4 || value != expected) {
      Fault(operation + " gave result " + std::to_string(result) + ", kind " +
            std::to_string(kind) + ", size " + std::to_string(size) + ", value " +
            std::to_string(value));
    }
  }

  void ReadCover(const Bytes& expected) {
    const std::string operation = "GetTagValue(cover)";
    TagValueKind kind = 0;
    uint32_t size = 1;
    TagResult result =
        Call(operation, [&] { return handler_->GetTagValue(TagIdCover, &kind, nullptr, &size); });
    if (result == TagResultFailed && RefusedYet()) return;
    if (result != TagResultOk || size != expected.size()) {
      Fault(operation + " for the size gave result " + std::to_string(result) + ", size " +
            std::to_string(size));
      return;
    }
    Bytes read(size, 0);
    result = Call(operation,
                  [&] { return handler_->GetTagValue(TagIdCover, &kind, read.data(), &size); });
    if (result == TagResultFailed && RefusedYet()) return;
    if (result != TagResultOk || read != expected) {
      Fault(operation + " for the bytes gave result " + std::to_string(result) +
            (read != expected ? " and other bytes" : ""));
    }
  }

  void MakeEdits() {
    const std::pair<Edit, const char*> edits[] = {{EditTitle, "SetTagValue(TITLE)"},
                                                  {EditTrack, "SetTagValue(TRACKNUMBER)"},
                                                  {EditCover, "SetTagValue(cover)"}};
    for (const std::pair<Edit, const char*>& edit : edits) {
      const TagResult result =
          Call(edit.second, [&] { return test_.SetEdit(*handler_, edit.first); });
      if (result == TagResultOk) accepted_ |= edit.first;
      ExpectEither(result, TagResultOk, edit.second);
    }
  }

  const AllocationFailureTest& test_;
  const PluginExports& plugin_;
  AllocationProbe& probe_;
  FaultLog& faults_;
  const int n_;
  const int refusedAtStart_;
  IClassFactory* factory_ = nullptr;
  ITagHandler* handler_ = nullptr;
  std::string operation_;
  std::string refusedIn_;
  uint32_t accepted_ = 0;
  TagResult closeResult_ = TagResultFailed;
  int openFileAllocations_ = 0;
};

TEST_P(AllocationFailureTest, EveryRefusedAllocationLeavesAnHonestResultAndAWholeFile) {
  WriteReferences();
  if (HasFatalFailure()) return;

  AllocationProbe probe;
  probe.Pause();
  FaultLog faults;
  {
    // Without refusals first: the probe must see the module allocate, or the loop below
    // would prove nothing.
    ASSERT_TRUE(WriteFileBytes(path, original));
    HostSession session(*this, *plugin, probe, faults, 0);
    session.RunAndCheck();
    ASSERT_GT(session.OpenFileAllocations(), 0) << AllocationsNotVisible;
  }
  int n = 1;
  for (; n <= MostRefusals; ++n) {
    ASSERT_TRUE(WriteFileBytes(path, original));
    const int countBefore = probe.Count();
    const int refusedBefore = probe.Refused();
    // Numbers count on from the sessions before, so the refusal falls in this one.
    probe.RefuseNumber(countBefore + n);
    HostSession(*this, *plugin, probe, faults, n).RunAndCheck();
    if (probe.Refused() == refusedBefore) break;
  }
  EXPECT_LE(n, MostRefusals) << "a session never ran without a refusal";
  faults.Report(GetParam().name);
  // Kept visible in the log: how far the loop went.
  std::printf("%s: sessions ran with each of the first %d allocations refused\n", GetParam().name,
              n - 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AllocationFailureTest, testing::ValuesIn(layoutCases),
                         CaseName());

}  // namespace
