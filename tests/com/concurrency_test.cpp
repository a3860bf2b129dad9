// Eight threads creating and dropping objects, factories, references and server locks at
// once; afterwards every count must be exactly balanced.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "com_test_support.h"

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

}  // namespace
