// DllCanUnloadNow over the live-object count and the server-lock count.
#include <gtest/gtest.h>

#include <vector>

#include "com_test_support.h"

namespace {

// Checks the module's unload answer by replaying short scripts of steps against live COM objects.
// For each table row, Run performs the steps in order through one shared factory, then
// CanUnloadNow is compared with the expected HRESULT. The lock count belongs to the module and
// outlasts a test, so the fixture mirrors it in lockBalance and TearDown pays it back. The two
// LockServerTest cases call LockServer directly and balance it themselves.
enum class Step { Lock, Unlock, KeepObject, KeepFactory, ReleaseObjects };

struct UnloadCase {
  const char* name;
  std::vector<Step> steps;
  // S_OK means the module may be unloaded, S_FALSE that it is still in use.
  HRESULT expected;
};

const UnloadCase unloadCases[] = {
    {"NothingDone", {}, S_OK},
    {"OneObject", {Step::KeepObject}, S_FALSE},
    {"TwoObjectsBothReleased", {Step::KeepObject, Step::KeepObject, Step::ReleaseObjects}, S_OK},
    {"FactoryOnly", {Step::KeepFactory}, S_OK},
    {"FactoryKeptAfterLastObject",
     {Step::KeepFactory, Step::KeepObject, Step::ReleaseObjects},
     S_OK},
    {"Locked", {Step::Lock}, S_FALSE},
    {"LockedTwiceUnlockedOnce", {Step::Lock, Step::Lock, Step::Unlock}, S_FALSE},
    {"LockedAndUnlocked", {Step::Lock, Step::Unlock}, S_OK},
    // An unlock with no lock outstanding is ignored: it cannot cancel a later lock.
    {"UnlocksBeforeTheLockIgnored", {Step::Unlock, Step::Unlock, Step::Lock}, S_FALSE},
    {"UnlockBeforeTheLockThenUnlock", {Step::Unlock, Step::Lock, Step::Unlock}, S_OK},
    {"ExtraUnlockThenLock", {Step::Lock, Step::Unlock, Step::Unlock, Step::Lock}, S_FALSE},
    {"UnlockWithoutLockAndObject", {Step::Unlock, Step::KeepObject}, S_FALSE},
    {"LockedWithoutObjects", {Step::KeepObject, Step::Lock, Step::ReleaseObjects}, S_FALSE},
};

class UnloadTest : public PluginTest, public testing::WithParamInterface<UnloadCase> {
 protected:
  void TearDown() override {
    // Give the module back balanced for the tests that follow.
    objects.clear();
    // The factory is null when the test stopped at its ASSERT_TRUE; no step ran then, so there is
    // no lock to drop.
    if (factory) {
      for (; lockBalance > 0; --lockBalance) factory->LockServer(0);
    }
    kept.clear();
    factory.reset();
    PluginTest::TearDown();
  }

  void Run(Step step) {
    switch (step) {
      case Step::Lock:
        EXPECT_EQ(factory->LockServer(1), S_OK);
        ++lockBalance;
        break;
      case Step::Unlock:
        EXPECT_EQ(factory->LockServer(0), S_OK);
        // Follows the module's rule that a surplus unlock is ignored: Unlock, Unlock, Lock ends at
        // 1 here, not -1, so TearDown drops exactly one lock.
        if (lockBalance > 0) --lockBalance;
        break;
      case Step::KeepObject:
        objects.push_back(NewHandler());
        break;
      case Step::KeepFactory:
        kept.push_back(NewFactory());
        break;
      case Step::ReleaseObjects:
        objects.clear();
        break;
    }
  }

  // Alive during the steps of each row, so even NothingDone expects S_OK with a factory still
  // held.
  ComPtr<IClassFactory> factory;
  std::vector<ComPtr<IClassFactory>> kept;
  std::vector<ComPtr<ITagHandler>> objects;
  int lockBalance = 0;
};

TEST_P(UnloadTest, AnswersFromObjectsAndLocks) {
  factory = NewFactory();
  ASSERT_TRUE(factory);
  for (Step step : GetParam().steps) Run(step);
  EXPECT_EQ(CanUnloadNow(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnloadTest, testing::ValuesIn(unloadCases), CaseName());

using LockServerTest = PluginTest;

TEST_F(LockServerTest, NonZeroFlagOfAnyValueLocks) {
  ComPtr<IClassFactory> factory = NewFactory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->LockServer(-7), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  // One unlock undoes the lock taken with -7: the flag is read as true or false, not as a count.
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(LockServerTest, LockTakenOnOneFactoryIsDroppedOnAnother) {
  ComPtr<IClassFactory> first = NewFactory();
  ComPtr<IClassFactory> second = NewFactory();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->LockServer(1), S_OK);
  first.reset();
  // The lock belongs to the module, not to the factory that took it.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(second->LockServer(0), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
