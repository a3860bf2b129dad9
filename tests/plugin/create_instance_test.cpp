// CreateInstance and the plug-in object's two unknowns: its own, and the one in
// ITagHandler that speaks for the controlling unknown.
#include <gtest/gtest.h>

#include "allocation_probe.h"
#include "com_test_support.h"

namespace {

enum class Outcome { Object, NullOut };

struct CreateCase {
  const char* name;
  bool aggregated;
  const GUID* iid;
  HRESULT expected;
  Outcome outcome;
};

// With an outer object only IUnknown may be asked for. AggregatedClassFactory expects
// CLASS_E_NOAGGREGATION, where the same IID without an outer object expects E_NOINTERFACE: the
// aggregation rule is checked before the interface is looked up.
const CreateCase createCases[] = {
    {"TagHandler", false, &IidTagHandler, S_OK, Outcome::Object},
    {"Unknown", false, &IidUnknown, S_OK, Outcome::Object},
    {"TagStatus", false, &IidTagStatus, S_OK, Outcome::Object},
    {"ClassFactory", false, &IidClassFactory, E_NOINTERFACE, Outcome::NullOut},
    {"ForeignInterface", false, &ForeignGuid, E_NOINTERFACE, Outcome::NullOut},
    {"AggregatedUnknown", true, &IidUnknown, S_OK, Outcome::Object},
    {"AggregatedTagHandler", true, &IidTagHandler, CLASS_E_NOAGGREGATION, Outcome::NullOut},
    {"AggregatedClassFactory", true, &IidClassFactory, CLASS_E_NOAGGREGATION, Outcome::NullOut},
    {"AggregatedTagStatus", true, &IidTagStatus, CLASS_E_NOAGGREGATION, Outcome::NullOut},
};

class CreateInstanceTest : public PluginTest, public testing::WithParamInterface<CreateCase> {};

TEST_P(CreateInstanceTest, LeavesCallerWithTheOnlyReference) {
  const CreateCase& c = GetParam();
  ComPtr<IClassFactory> factory = NewFactory();
  ASSERT_TRUE(factory);
  CountingOuter outer;
  void* out = UntouchedMarker();
  ASSERT_EQ(factory->CreateInstance(c.aggregated ? &outer : nullptr, *c.iid, &out), c.expected);
  // Creation itself never counts on the outer object.
  EXPECT_EQ(outer.count, 1);
  // A query on the outer object during creation would be recorded here even though it was refused.
  EXPECT_TRUE(outer.queried.empty());

  switch (c.outcome) {
    case Outcome::NullOut:
      EXPECT_EQ(out, nullptr);
      break;
    case Outcome::Object: {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(CanUnloadNow(), S_FALSE);
      // Either interface's first three slots are IUnknown's; the aggregated object was
      // asked for its own unknown, whose count is the object's.
      IUnknown* object = static_cast<IUnknown*>(out);
      EXPECT_EQ(object->AddRef(), 2u);
      EXPECT_EQ(object->Release(), 1u);
      EXPECT_EQ(object->Release(), 0u);
      EXPECT_EQ(outer.count, 1);
      break;
    }
  }
  // A failed query destroyed the new object again.
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateInstanceTest, testing::ValuesIn(createCases), CaseName());

using PluginObjectTest = PluginTest;

// Takes references through both pointers, then drops them in turn: if each face kept its own
// count, the first Release through `own` would not give 5.
TEST_F(PluginObjectTest, BothFacesAnswerWithTheSamePointersAndOneCount) {
  ComPtr<IClassFactory> factory = NewFactory();
  ASSERT_TRUE(factory);
  void* unknownOut = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IidUnknown, &unknownOut), S_OK);
  IUnknown* own = static_cast<IUnknown*>(unknownOut);

  void* handlerOut = nullptr;
  ASSERT_EQ(own->QueryInterface(IidTagHandler, &handlerOut), S_OK);
  ITagHandler* handler = static_cast<ITagHandler*>(handlerOut);
  ASSERT_NE(handler, nullptr);
  // Different addresses show that the object's own unknown is separate from the IUnknown part of
  // ITagHandler.
  EXPECT_NE(static_cast<void*>(handler), static_cast<void*>(own));

  void* out = nullptr;
  ASSERT_EQ(handler->QueryInterface(IidUnknown, &out), S_OK);
  // COM identity: a query for IUnknown gives the same pointer through whichever interface it is
  // made, so that callers can compare objects by it.
  EXPECT_EQ(out, own);
  ASSERT_EQ(own->QueryInterface(IidUnknown, &out), S_OK);
  EXPECT_EQ(out, own);
  ASSERT_EQ(handler->QueryInterface(IidTagHandler, &out), S_OK);
  EXPECT_EQ(out, handler);
  out = UntouchedMarker();
  EXPECT_EQ(handler->QueryInterface(IidClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = UntouchedMarker();
  EXPECT_EQ(own->QueryInterface(ForeignGuid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // Five references were handed out (create and four successful queries), all on one count
  // whichever face they are dropped through.
  EXPECT_EQ(handler->AddRef(), 6u);
  EXPECT_EQ(own->Release(), 5u);
  EXPECT_EQ(handler->Release(), 4u);
  EXPECT_EQ(own->Release(), 3u);
  EXPECT_EQ(handler->Release(), 2u);
  EXPECT_EQ(own->Release(), 1u);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(handler->Release(), 0u);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(PluginObjectTest, StatusFaceAnswersLikeTheOthersOnTheOneCount) {
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  void* out = nullptr;
  ASSERT_EQ(handler->QueryInterface(IidTagStatus, &out), S_OK);
  ITagStatus* status = static_cast<ITagStatus*>(out);
  ASSERT_NE(status, nullptr);
  EXPECT_NE(static_cast<void*>(status), static_cast<void*>(handler.get()));

  void* own = nullptr;
  ASSERT_EQ(handler->QueryInterface(IidUnknown, &own), S_OK);
  ASSERT_EQ(status->QueryInterface(IidUnknown, &out), S_OK);
  EXPECT_EQ(out, own);
  ASSERT_EQ(status->QueryInterface(IidTagHandler, &out), S_OK);
  EXPECT_EQ(out, handler.get());
  ASSERT_EQ(static_cast<IUnknown*>(own)->QueryInterface(IidTagStatus, &out), S_OK);
  EXPECT_EQ(out, status);
  out = UntouchedMarker();
  EXPECT_EQ(status->QueryInterface(IidClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // Six references: the handler's, the status query and the four successful queries after it.
  EXPECT_EQ(status->AddRef(), 7u);
  // Five releases bring the count from 7 to 2. The release through the own unknown leaves 1, which
  // `handler` drops when the test body ends, before TearDown checks the module.
  for (ULONG left = 6; left > 1; --left) EXPECT_EQ(status->Release(), left);
  EXPECT_EQ(static_cast<IUnknown*>(own)->Release(), 1u);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
}

TEST_F(PluginObjectTest, NullOutPointerIsRefusedAndNothingIsLeftAlive) {
  ComPtr<IClassFactory> factory = NewFactory();
  ASSERT_TRUE(factory);
  {
    AllocationProbe probe;
    EXPECT_EQ(factory->CreateInstance(nullptr, IidTagHandler, nullptr), E_POINTER);
    // Nothing was built only to be thrown away (visible where the probe sees the module).
    EXPECT_EQ(probe.Count(), 0);
  }
  // The factory is still held here, so a live factory by itself does not make DllCanUnloadNow
  // answer S_FALSE.
  EXPECT_EQ(CanUnloadNow(), S_OK);
  // The aggregation check still answers first.
  CountingOuter outer;
  EXPECT_EQ(factory->CreateInstance(&outer, IidTagHandler, nullptr), CLASS_E_NOAGGREGATION);
  // IUnknown passes the aggregation check, so the null out pointer is what is left to refuse. The
  // outer count shows that no reference stayed behind on the way.
  EXPECT_EQ(factory->CreateInstance(&outer, IidUnknown, nullptr), E_POINTER);
  EXPECT_EQ(outer.count, 1);

  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->QueryInterface(IidTagHandler, nullptr), E_POINTER);
  EXPECT_EQ(handler->QueryInterface(IidUnknown, nullptr), E_POINTER);
  EXPECT_EQ(handler->AddRef(), 2u);
  EXPECT_EQ(handler->Release(), 1u);
}

// Holds an aggregated object through two references of different kinds: `inner` is its own unknown
// and owns the object, while `handler` is an interface counted on `outer`. Each test therefore
// starts at an outer count of 2, the initial 1 plus the one for `handler`, and an inner count of
// 1. A test has to bring the inner count back to 1, since TearDown expects the last inner Release
// to give 0.
class AggregatedObjectTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    factory = NewFactory();
    ASSERT_TRUE(factory);
    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IidUnknown, &out), S_OK);
    inner = static_cast<IUnknown*>(out);
    ASSERT_EQ(inner->QueryInterface(IidTagHandler, &out), S_OK);
    handler = static_cast<ITagHandler*>(out);
  }
  void TearDown() override {
    // The interface goes first: its Release runs through the inner object to the outer count, and
    // after the inner Release there is no object left to call. The null checks cover a SetUp that
    // stopped partway.
    if (handler != nullptr) handler->Release();
    if (inner != nullptr) {
      EXPECT_EQ(inner->Release(), 0u);
    }
    factory.reset();
    PluginTest::TearDown();
  }

  CountingOuter outer;
  ComPtr<IClassFactory> factory;
  IUnknown* inner = nullptr;
  ITagHandler* handler = nullptr;
};

TEST_F(AggregatedObjectTest, InterfaceFromOwnUnknownIsCountedOnTheOuterObject) {
  EXPECT_EQ(outer.count, 2);
  // The inner object still has only the reference the outer object holds.
  EXPECT_EQ(inner->AddRef(), 2u);
  EXPECT_EQ(inner->Release(), 1u);
}

// Raises one count at a time and reads the other: with the outer count at 3 the inner one still
// goes from 1 to 2 and back, so neither follows the other.
TEST_F(AggregatedObjectTest, AddRefAndReleaseThroughInterfaceChangeOnlyTheOuterCount) {
  EXPECT_EQ(handler->AddRef(), 3u);
  EXPECT_EQ(outer.count, 3);
  EXPECT_EQ(inner->AddRef(), 2u);
  EXPECT_EQ(inner->Release(), 1u);
  EXPECT_EQ(handler->Release(), 2u);
  EXPECT_EQ(outer.count, 2);
  EXPECT_EQ(inner->AddRef(), 2u);
  EXPECT_EQ(inner->Release(), 1u);
}

TEST_F(AggregatedObjectTest, QueryThroughInterfaceIsAnsweredByTheOuterObject) {
  // ITagHandler is in the list because the inner object does offer it: a refusal shows that the
  // query was passed on and not answered inside.
  const GUID* asked[] = {&IidUnknown, &IidTagHandler, &IidClassFactory, &ForeignGuid};
  for (const GUID* iid : asked) {
    SCOPED_TRACE(GuidToRegistryText(*iid));
    void* out = UntouchedMarker();
    // The counting outer object offers nothing, so every answer is its refusal.
    EXPECT_EQ(handler->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_FALSE(outer.queried.empty());
    EXPECT_EQ(outer.queried.back(), GuidToRegistryText(*iid));
  }
  // Four queries, four records: each was passed on once, and SetUp's own query for ITagHandler
  // through `inner` left none.
  EXPECT_EQ(outer.queried.size(), 4u);
  EXPECT_EQ(outer.count, 2);
}

TEST_F(AggregatedObjectTest, StatusFromOwnUnknownSpeaksForTheOuterObject) {
  void* out = nullptr;
  // The query goes to the inner unknown, but the reference it hands out is on the outer count,
  // which rises from 2 to 3.
  ASSERT_EQ(inner->QueryInterface(IidTagStatus, &out), S_OK);
  ITagStatus* status = static_cast<ITagStatus*>(out);
  EXPECT_EQ(outer.count, 3);
  EXPECT_EQ(status->AddRef(), 4u);
  EXPECT_EQ(status->Release(), 3u);
  out = UntouchedMarker();
  EXPECT_EQ(status->QueryInterface(IidTagHandler, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(outer.queried.size(), 1u);
  EXPECT_EQ(outer.queried[0], GuidToRegistryText(IidTagHandler));
  // The inner object still has only the reference the outer object holds.
  EXPECT_EQ(inner->AddRef(), 2u);
  EXPECT_EQ(inner->Release(), 1u);
  EXPECT_EQ(status->Release(), 2u);
  EXPECT_EQ(outer.count, 2);
}

TEST_F(AggregatedObjectTest, OwnUnknownAnswersForTheInnerObjectAlone) {
  void* out = nullptr;
  // The own unknown answers with itself and takes the reference on the inner count, 1 to 2, so the
  // Release below gives 1 while the outer count stays at 2.
  ASSERT_EQ(inner->QueryInterface(IidUnknown, &out), S_OK);
  EXPECT_EQ(out, inner);
  EXPECT_EQ(outer.count, 2);
  EXPECT_EQ(inner->Release(), 1u);
  out = UntouchedMarker();
  EXPECT_EQ(inner->QueryInterface(IidClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Even the refusal came from the inner object; a forwarded query would have been recorded.
  EXPECT_TRUE(outer.queried.empty());
}

TEST_F(PluginObjectTest, ObjectThatCannotBeAllocatedGivesOutOfMemoryAndNull) {
  ComPtr<IClassFactory> factory = NewFactory();
  ASSERT_TRUE(factory);
  void* out = UntouchedMarker();
  HRESULT result = S_OK;
  // False means that the refusal did not reach the module's allocations, so creation may well have
  // succeeded. The test is then skipped, not failed.
  if (!RunWithFirstAllocationRefused(
          [&] { result = factory->CreateInstance(nullptr, IidTagHandler, &out); })) {
    // An object that was made after all has to be released before the skip, because TearDown still
    // runs and expects nothing alive.
    if (result == S_OK) static_cast<ITagHandler*>(out)->Release();
    GTEST_SKIP() << AllocationsNotVisible;
  }
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  // A creation that failed for lack of memory must not leave the module counting an object.
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
