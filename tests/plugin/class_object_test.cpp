// DllGetClassObject and the class factory's own unknown.
#include <gtest/gtest.h>

#include "allocation_probe.h"
#include "com_test_support.h"

namespace {

struct ClassObjectCase {
  const char* name;
  const GUID* clsid;
  const GUID* iid;
  HRESULT expected;
};

// The IID is checked before the CLSID, so a foreign class with a foreign IID is refused
// for the IID.
const ClassObjectCase classObjectCases[] = {
    {"PluginClassAsClassFactory", &ClsidTessaryPlugin, &IidClassFactory, S_OK},
    {"PluginClassAsUnknown", &ClsidTessaryPlugin, &IidUnknown, S_OK},
    {"PluginClassAsTagHandler", &ClsidTessaryPlugin, &IidTagHandler, E_NOINTERFACE},
    {"PluginClassAsForeignInterface", &ClsidTessaryPlugin, &ForeignGuid, E_NOINTERFACE},
    {"ForeignClassAsClassFactory", &ForeignGuid, &IidClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"ForeignClassAsUnknown", &ForeignGuid, &IidUnknown, CLASS_E_CLASSNOTAVAILABLE},
    {"ForeignClassAsTagHandler", &ForeignGuid, &IidTagHandler, E_NOINTERFACE},
    {"TagHandlerIdAsClass", &IidTagHandler, &IidClassFactory, CLASS_E_CLASSNOTAVAILABLE},
};

class ClassObjectTest : public PluginTest, public testing::WithParamInterface<ClassObjectCase> {};

TEST_P(ClassObjectTest, GivesFactoryWithOneReferenceOrNull) {
  const ClassObjectCase& c = GetParam();
  void* out = UntouchedMarker();
  ASSERT_EQ(plugin->getClassObject(*c.clsid, *c.iid, &out), c.expected);
  if (c.expected != S_OK) {
    // COM's rule for every failure: the out pointer is null, never what it held before.
    EXPECT_EQ(out, nullptr);
    return;
  }
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out, UntouchedMarker());
  // Whichever IID was asked for, the pointer is the factory's single table.
  IClassFactory* factory = static_cast<IClassFactory*>(out);
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(factory->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassObjectTest, testing::ValuesIn(classObjectCases), CaseName());

using ClassFactoryTest = PluginTest;

TEST_F(ClassFactoryTest, EveryCallGivesDistinctFactory) {
  ComPtr<IClassFactory> first = NewFactory();
  ComPtr<IClassFactory> second = NewFactory();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  // Each has its own count: one release does not touch the other.
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(second->AddRef(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(second->Release(), 1u);
}

// A null out pointer is refused only where the call would write it: the identifier checks
// answer first, in their own order.
const ClassObjectCase nullOutCases[] = {
    {"PluginClassAsClassFactory", &ClsidTessaryPlugin, &IidClassFactory, E_POINTER},
    {"PluginClassAsUnknown", &ClsidTessaryPlugin, &IidUnknown, E_POINTER},
    {"PluginClassAsForeignInterface", &ClsidTessaryPlugin, &ForeignGuid, E_NOINTERFACE},
    {"ForeignClassAsClassFactory", &ForeignGuid, &IidClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"ForeignClassAsForeignInterface", &ForeignGuid, &ForeignGuid, E_NOINTERFACE},
};

class NullOutClassObjectTest : public PluginTest,
                               public testing::WithParamInterface<ClassObjectCase> {};

TEST_P(NullOutClassObjectTest, IdentifiersAreCheckedBeforeTheOutPointer) {
  const ClassObjectCase& c = GetParam();
  EXPECT_EQ(plugin->getClassObject(*c.clsid, *c.iid, nullptr), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NullOutClassObjectTest, testing::ValuesIn(nullOutCases),
                         CaseName());

TEST_F(ClassFactoryTest, NullOutPointerIsRefused) {
  EXPECT_EQ(plugin->getClassObject(ClsidTessaryPlugin, IidClassFactory, nullptr), E_POINTER);
  ComPtr<IClassFactory> factory = NewFactory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->QueryInterface(IidClassFactory, nullptr), E_POINTER);
  // The refused query took no reference.
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
}

struct FactoryQueryCase {
  const char* name;
  const GUID* iid;
  HRESULT expected;
};

const FactoryQueryCase factoryQueryCases[] = {
    {"Unknown", &IidUnknown, S_OK},
    {"ClassFactory", &IidClassFactory, S_OK},
    {"TagHandler", &IidTagHandler, E_NOINTERFACE},
    {"ForeignInterface", &ForeignGuid, E_NOINTERFACE},
};

class FactoryQueryTest : public PluginTest, public testing::WithParamInterface<FactoryQueryCase> {};

TEST_P(FactoryQueryTest, AnswersWithItselfAndCountsTheReference) {
  const FactoryQueryCase& c = GetParam();
  ComPtr<IClassFactory> factory = NewFactory();
  ASSERT_TRUE(factory);
  void* out = UntouchedMarker();
  ASSERT_EQ(factory->QueryInterface(*c.iid, &out), c.expected);
  if (c.expected == S_OK) {
    EXPECT_EQ(out, factory.get());
    // The query took the second reference.
    EXPECT_EQ(factory->Release(), 1u);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FactoryQueryTest, testing::ValuesIn(factoryQueryCases), CaseName());

TEST_F(ClassFactoryTest, FactoryThatCannotBeAllocatedGivesNullAndOutOfMemory) {
  void* out = UntouchedMarker();
  HRESULT result = S_OK;
  if (!RunWithFirstAllocationRefused(
          [&] { result = plugin->getClassObject(ClsidTessaryPlugin, IidClassFactory, &out); })) {
    if (result == S_OK) static_cast<IClassFactory*>(out)->Release();
    GTEST_SKIP() << AllocationsNotVisible;
  }
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
