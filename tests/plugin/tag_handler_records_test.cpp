// The ITagHandler operations that answer without TagFile: the two records and the three
// reserved slots.
#include <gtest/gtest.h>

#include <cstring>

#include "allocation_probe.h"
#include "com_test_support.h"

namespace {

using TagHandlerRecordTest = HandlerTest;

TEST_F(TagHandlerRecordTest, InterfaceRecordIsWrittenOverWhatever) {
  TagInterfaceRecord record;
  std::memset(&record, 0xA5, sizeof(record));
  EXPECT_EQ(handler->GetInterfaceRecord(&record), TagResultOk);
  EXPECT_EQ(record.recordSize, 16u);
  EXPECT_EQ(record.version, 1u);
  EXPECT_EQ(record.reservedA, 0u);
  EXPECT_EQ(record.reservedB, 0u);
}

TEST_F(TagHandlerRecordTest, PluginInfoNamesFilterAndDisplayNameWithEmptyDescription) {
  TagPluginInfo info;
  std::memset(&info, 0xA5, sizeof(info));
  ASSERT_EQ(handler->GetPluginInfo(&info), TagResultOk);
  ASSERT_NE(info.fileFilter, nullptr);
  ASSERT_NE(info.description, nullptr);
  ASSERT_NE(info.displayName, nullptr);
  EXPECT_EQ(Narrow(info.fileFilter), "*.flac");
  EXPECT_EQ(info.description[0], Utf16Char(0));
  EXPECT_EQ(Narrow(info.displayName), "Tessary Plugin");
  EXPECT_EQ(info.flagA, 0);
  EXPECT_EQ(info.flagB, 1);
}

TEST_F(TagHandlerRecordTest, PluginInfoStringsAreTheModulesOwnAndOutliveTheObject) {
  TagPluginInfo first{};
  TagPluginInfo second{};
  {
    ComPtr<ITagHandler> a = NewHandler();
    ComPtr<ITagHandler> b = NewHandler();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->GetPluginInfo(&first), TagResultOk);
    ASSERT_EQ(b->GetPluginInfo(&second), TagResultOk);
  }
  EXPECT_EQ(first.fileFilter, second.fileFilter);
  EXPECT_EQ(first.description, second.description);
  EXPECT_EQ(first.displayName, second.displayName);
  // Both objects are gone; the strings still read.
  EXPECT_EQ(Narrow(first.displayName), "Tessary Plugin");
}

struct ReservedCase {
  const char* name;
  uint32_t values[6];
};

const ReservedCase reservedCases[] = {
    {"Zeros", {0, 0, 0, 0, 0, 0}},
    {"Small", {1, 2, 3, 4, 5, 6}},
    {"AllBitsSet", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    {"PointerLike", {0x00401000, 0x7FFE0000, 0x80000000, 16, 10, 4}},
};

class ReservedTest : public HandlerTest, public testing::WithParamInterface<ReservedCase> {};

TEST_P(ReservedTest, ReservedZeroSucceedsAndOthersAreNotOffered) {
  const uint32_t* v = GetParam().values;
  EXPECT_EQ(handler->Reserved0(v[0], v[1]), TagResultOk);
  EXPECT_EQ(handler->Reserved1(v[0], v[1], v[2], v[3], v[4], v[5]), TagResultNotOffered);
  EXPECT_EQ(handler->Reserved2(v[0], v[1], v[2], v[3], v[4], v[5]), TagResultNotOffered);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ReservedTest, testing::ValuesIn(reservedCases), CaseName());

TEST_F(TagHandlerRecordTest, NullRecordsAreRefusedWithFailure) {
  EXPECT_EQ(handler->GetInterfaceRecord(nullptr), TagResultFailed);
  EXPECT_EQ(handler->GetPluginInfo(nullptr), TagResultFailed);
}

// The TagFile is the only thing an object allocates after creation, so a call that
// allocates nothing did not create it.
TEST_F(TagHandlerRecordTest, RecordAndReservedOperationsNeverCreateTheTagFile) {
  TagInterfaceRecord record{};
  TagPluginInfo info{};
  AllocationProbe probe;
  handler->GetInterfaceRecord(&record);
  handler->Reserved0(1, 2);
  handler->GetPluginInfo(&info);
  handler->Reserved1(1, 2, 3, 4, 5, 6);
  handler->Reserved2(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(probe.Count(), 0);

  // The same probe does see the TagFile being made, once, by the first call that needs it
  // (on Windows it counts the C runtime's allocations, so making it may take several).
  TagValueKind kind = 0;
  uint32_t size = 0;
  handler->GetTagValue(TagIdDuration, &kind, nullptr, &size);
  const int made = probe.Count();
  if (made == 0) {
    GTEST_SKIP() << AllocationsNotVisible;
  }
  handler->GetTagValue(TagIdDuration, &kind, nullptr, &size);
  EXPECT_EQ(probe.Count(), made);
}

}  // namespace
