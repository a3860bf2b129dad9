// Eight threads creating and dropping objects, factories, references and server locks at
// once; afterwards every count must be exactly balanced. And eight threads on one object: each
// call either has the object to itself or is refused as busy, so that no value tears.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "busy_object.h"
#include "com_test_support.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"

namespace {

constexpr int ThreadCount = 8;
constexpr int Rounds = 200;

// Spins until all threads have arrived, so that their work overlaps.
class StartLine {
 public:
  void ArriveAndWait() {
    arrived_.fetch_add(1);
    while (arrived_.load() < ThreadCount) std::this_thread::yield();
  }

 private:
  std::atomic<int> arrived_{0};
};

using ConcurrencyTest = PluginTest;

TEST_F(ConcurrencyTest, CountsStayExactUnderParallelCreationAndRelease) {
  ComPtr<IClassFactory> sharedFactory = NewFactory();
  ComPtr<ITagHandler> sharedHandler = NewHandler();
  ASSERT_TRUE(sharedFactory && sharedHandler);
  std::atomic<int> failures{0};
  StartLine start;

  auto work = [&] {
    start.ArriveAndWait();
    for (int round = 0; round < Rounds; ++round) {
      void* factoryOut = nullptr;
      if (plugin->getClassObject(ClsidTessaryPlugin, IidClassFactory, &factoryOut) != S_OK) {
        ++failures;
        continue;
      }
      IClassFactory* factory = static_cast<IClassFactory*>(factoryOut);
      factory->LockServer(1);
      void* handlerOut = nullptr;
      if (factory->CreateInstance(nullptr, IidTagHandler, &handlerOut) == S_OK) {
        ITagHandler* handler = static_cast<ITagHandler*>(handlerOut);
        void* unknown = nullptr;
        if (handler->QueryInterface(IidUnknown, &unknown) != S_OK) ++failures;
        if (unknown != nullptr) static_cast<IUnknown*>(unknown)->Release();
        if (handler->Release() != 0) ++failures;
      } else {
        ++failures;
      }
      // References to the shared objects, taken and dropped in parallel with the others.
      sharedHandler->AddRef();
      sharedFactory->AddRef();
      sharedHandler->Release();
      sharedFactory->Release();
      factory->LockServer(0);
      if (factory->Release() != 0) ++failures;
    }
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < ThreadCount; ++i) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  // Each shared object is back at the single reference this test holds.
  EXPECT_EQ(sharedHandler->AddRef(), 2u);
  EXPECT_EQ(sharedHandler->Release(), 1u);
  EXPECT_EQ(sharedFactory->AddRef(), 2u);
  EXPECT_EQ(sharedFactory->Release(), 1u);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(sharedHandler.release()->Release(), 0u);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

constexpr int SharedObjectRounds = 500;

// The title that thread `thread` writes in round `round`: long enough to span several reads of
// a torn copy, and different in every round, so that a read names its writer and round.
std::string TitleOf(int thread, int round) {
  const std::string name = "thread " + std::to_string(thread) + " round " + std::to_string(round);
  std::string title = name + ":";
  while (title.size() < 96) title += " " + name;
  return title;
}

// Whether `title` is whole: one that some thread wrote in some round, or the file's first.
bool IsWrittenTitle(const std::string& title) {
  int thread = -1;
  int round = -1;
  if (std::sscanf(title.c_str(), "thread %d round %d:", &thread, &round) != 2) return false;
  return thread >= 0 && thread <= ThreadCount && round >= 0 && round < SharedObjectRounds &&
         title == TitleOf(thread, round);
}

// What the threads saw; the first few surprises are kept for the failure message.
class SharedObjectTally {
 public:
  void Done() { ++done_; }
  void Refused() { ++refused_; }
  void Surprise(const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (surprises_.size() < 8) surprises_.push_back(what);
    ++surpriseCount_;
  }

  int DoneCount() const { return done_.load(); }
  int RefusedCount() const { return refused_.load(); }
  int SurpriseCount() const { return surpriseCount_.load(); }
  std::string Surprises() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string text;
    for (const std::string& line : surprises_) text += "\n  " + line;
    return text;
  }

 private:
  std::atomic<int> done_{0};
  std::atomic<int> refused_{0};
  std::atomic<int> surpriseCount_{0};
  std::mutex mutex_;
  std::vector<std::string> surprises_;
};

// One thread's rounds of Open, Set, Get and Commit on the shared object.
class SharedObjectWorker {
 public:
  SharedObjectWorker(ITagHandler& handler, const Utf16String& path, int thread,
                     SharedObjectTally& tally)
      : handler_(handler), path_(path), thread_(thread), tally_(tally) {}

  void Run(StartLine& start) {
    start.ArriveAndWait();
    for (int round = 0; round < SharedObjectRounds; ++round) {
      Expect("OpenFile", handler_.OpenFile(path_.c_str()));
      const Utf16String title = Utf16FromUtf8(TitleOf(thread_, round));
      Expect("SetTagValue", handler_.SetTagValue(TagIdTitle, TagValueKindText, title.data(),
                                                 static_cast<uint32_t>(title.size() * 2)));
      ReadTitle();
      Expect("CommitTags", handler_.CommitTags());
    }
  }

 private:
  // A call either did its work or was refused as busy, which the thread's own status says.
  bool Expect(const char* call, TagResult result) {
    if (result == TagResultOk) {
      tally_.Done();
      return true;
    }
    const TagReason reason = CallReason(handler_);
    if (result == TagResultFailed && reason == TagReasonObjectBusy) {
      tally_.Refused();
    } else {
      tally_.Surprise(std::string(call) + " gave " + std::to_string(result) + " with reason " +
                      std::to_string(reason));
    }
    return false;
  }

  void ReadTitle() {
    TagValueKind kind = 0;
    uint32_t size = 0;
    if (!Expect("GetTagValue (size)", handler_.GetTagValue(TagIdTitle, &kind, nullptr, &size))) {
      return;
    }
    // Another thread's write may change the size between the two reads; a read with too
    // little room copies nothing and says so by the size it gives.
    Utf16String buffer(size / sizeof(Utf16Char) + 64, Utf16Char('#'));
    uint32_t capacity = static_cast<uint32_t>(buffer.size() * sizeof(Utf16Char));
    if (!Expect("GetTagValue", handler_.GetTagValue(TagIdTitle, &kind, &buffer[0], &capacity))) {
      return;
    }
    if (capacity > buffer.size() * sizeof(Utf16Char)) return;
    const std::string title = Narrow(buffer.substr(0, capacity / sizeof(Utf16Char)));
    if (!IsWrittenTitle(title)) tally_.Surprise("torn title: " + title);
  }

  ITagHandler& handler_;
  const Utf16String& path_;
  const int thread_;
  SharedObjectTally& tally_;
};

TEST_F(ConcurrencyTest, OneObjectTakesOneCallAtATimeAndRefusesTheRestAsBusy) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=" + TitleOf(ThreadCount, 0), "ARTIST=The Band"})
                  .Padding(8192)
                  .Audio(44100)
                  .WriteTo(path));
  const Utf16String widePath = dir.WidePath("song.flac");
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  SharedObjectTally tally;
  StartLine start;

  std::vector<SharedObjectWorker> workers;
  for (int i = 0; i < ThreadCount; ++i) workers.emplace_back(*handler, widePath, i, tally);
  std::vector<std::thread> threads;
  for (SharedObjectWorker& worker : workers) threads.emplace_back([&] { worker.Run(start); });
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(tally.SurpriseCount(), 0) << tally.Surprises();
  EXPECT_GT(tally.DoneCount(), 0);
  // Eight threads in tight loops on one object meet each other; each meeting is a refusal.
  EXPECT_GT(tally.RefusedCount(), 0);
  std::printf("%d calls done, %d refused as busy\n", tally.DoneCount(), tally.RefusedCount());

  // The file holds one whole title from some round, and its audio as it was.
  handler.reset();
  ComPtr<ITagHandler> reader = NewHandler();
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->OpenFile(widePath.c_str()), TagResultOk);
  TagResult result = TagResultFailed;
  const std::string title = Narrow(ReadTextTag(*reader, TagIdTitle, result));
  EXPECT_EQ(result, TagResultOk);
  EXPECT_TRUE(IsWrittenTitle(title)) << title;
  EXPECT_TRUE(DecodesWithMatchingMd5(path));
}

TEST_F(ConcurrencyTest, SeparateObjectsOnSeparateThreadsNeverMeet) {
  constexpr int Rounds = 60;
  TempDir dir;
  std::vector<Utf16String> paths;
  for (int i = 0; i < ThreadCount; ++i) {
    const std::string name = "song" + std::to_string(i) + ".flac";
    ASSERT_TRUE(
        FlacFixture().Comments({"TITLE=first"}).Padding(4096).Audio(4410).WriteTo(dir.File(name)));
    paths.push_back(dir.WidePath(name));
  }
  SharedObjectTally tally;
  StartLine start;
  auto work = [&](int thread) {
    ComPtr<ITagHandler> own = NewHandler();
    if (!own) return tally.Surprise("no object");
    start.ArriveAndWait();
    for (int round = 0; round < Rounds; ++round) {
      const std::string written = TitleOf(thread, round);
      const TagResult results[] = {own->OpenFile(paths[thread].c_str()),
                                   WriteTextTag(*own, TagIdTitle, written), own->CommitTags()};
      for (TagResult result : results) {
        if (result != TagResultOk || CallReason(*own) != TagReasonNone) {
          tally.Surprise("thread " + std::to_string(thread) + ": result " + std::to_string(result) +
                         ", reason " + std::to_string(CallReason(*own)));
        }
      }
      TagResult read = TagResultFailed;
      const std::string title = Narrow(ReadTextTag(*own, TagIdTitle, read));
      if (title != written) tally.Surprise("thread " + std::to_string(thread) + " read " + title);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < ThreadCount; ++i) threads.emplace_back(work, i);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(tally.SurpriseCount(), 0) << tally.Surprises();
}

TEST_F(ConcurrencyTest, CallRefusedAsBusyChangesNothing) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(FlacFixture().Comments({"TITLE=Morning"}).Padding(4096).Audio(44100).WriteTo(path));
  const Bytes before = ReadFileBytes(path);
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  {
    BusyObject busy(*handler, path);
    ASSERT_TRUE(busy.WaitUntilBusy()) << "the object never became busy";
    const Utf16String title = Utf16FromUtf8("Evening");
    const Utf16String other = dir.WidePath("other.flac");
    EXPECT_EQ(handler->SetTagValue(TagIdTitle, TagValueKindText, title.data(),
                                   static_cast<uint32_t>(title.size() * 2)),
              TagResultFailed);
    EXPECT_EQ(CallReason(*handler), TagReasonObjectBusy);
    EXPECT_EQ(handler->OpenFileAlias(other.c_str()), TagResultFailed);
    EXPECT_EQ(CallReason(*handler), TagReasonObjectBusy);
    EXPECT_EQ(handler->CommitTags(), TagResultFailed);
    EXPECT_EQ(handler->CloseFile(), TagResultFailed);
    EXPECT_EQ(CallReason(*handler), TagReasonObjectBusy);
    // A refused read leaves the host's arguments as they were.
    TagValueKind kind = 77;
    uint32_t size = 5;
    Utf16Char buffer[3] = {'a', 'b', 'c'};
    EXPECT_EQ(handler->GetTagValue(TagIdTitle, &kind, buffer, &size), TagResultFailed);
    EXPECT_EQ(kind, 77u);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(buffer[0], 'a');
    // The calls that do not reach the file are served while the object is busy.
    TagInterfaceRecord record = {};
    EXPECT_EQ(handler->GetInterfaceRecord(&record), TagResultOk);
    EXPECT_EQ(record.recordSize, sizeof record);
    EXPECT_EQ(busy.Finish(), TagResultOk);
    EXPECT_EQ(busy.OpenerReason(), TagReasonNone);
  }
  // The refused write never happened: the opener's load is what the object holds.
  TagResult result = TagResultFailed;
  EXPECT_EQ(Narrow(ReadTextTag(*handler, TagIdTitle, result)), "Morning");
  EXPECT_EQ(handler->CloseFile(), TagResultOk);
  EXPECT_EQ(ReadFileBytes(path), before);
}

}  // namespace
