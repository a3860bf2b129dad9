// DllRegisterServer and DllUnregisterServer through the registration library's stand-in,
// whose registry file and call log live in a scratch folder per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com_test_support.h"
#include "platform/module_info.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

// Compared as plain text with the registry rows and the call log, so the braces and the upper-case
// digits matter.
const char* const PluginClsidText = "{61E46736-3026-4E8D-9904-DA3832A5783A}";

// Inner empty fields are kept. getline yields no field after a final tab, so that one is added by
// hand: "a", tab, "b", tab gives "a", "b" and an empty field. An empty line gives no fields at
// all.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(line);
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

// The non-empty lines of a text file, each split at its tabs; empty when there is no file.
std::vector<std::vector<std::string>> ReadRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  const Bytes bytes = ReadFileBytes(path);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty()) rows.push_back(SplitTabs(line));
  }
  return rows;
}

// Asks whether both paths lead to the same file, so a different spelling of the path still
// matches. With the error_code overload a missing file gives false instead of an exception.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::u8path(a), std::filesystem::u8path(b), error);
}

// Environment variables tell the registration library which registry file and call log to use.
// They belong to the whole process, so SetUp sets all three for each test and TearDown clears them
// again.
class RegistrationTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    registry = dir.File("registry.txt");
    callLog = dir.File("calls.log");
    // Never the user's own registry, whatever a test does.
    ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_REGISTRY", registry.c_str()));
    ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_CALL_LOG", callLog.c_str()));
    ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_FORCE_RESULT", nullptr));
  }
  void TearDown() override {
    SetEnvironmentValue("ZQINTRFU_FORCE_RESULT", nullptr);
    SetEnvironmentValue("ZQINTRFU_CALL_LOG", nullptr);
    SetEnvironmentValue("ZQINTRFU_REGISTRY", nullptr);
    PluginTest::TearDown();
  }

  // The fields are class id, display name, category and module path. The count is asserted first
  // because the indexing relies on it; a failed ASSERT leaves only this helper, and the calling
  // test goes on.
  void ExpectPluginRow(const std::vector<std::string>& row) {
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0], PluginClsidText);
    EXPECT_EQ(row[1], "Tessary Plugin");
    EXPECT_EQ(row[2], "CATEGORY_Tag_Unicode");
    EXPECT_TRUE(SameFile(row[3], PluginModulePath())) << row[3] << " is not " << PluginModulePath();
  }

  // The registry holds the plug-in's row and nothing else.
  void ExpectOnlyPluginRow() {
    const auto rows = ReadRows(registry);
    ASSERT_EQ(rows.size(), 1u);
    ExpectPluginRow(rows[0]);
  }

  TempDir dir;
  // A test that moves the registry changes this member along with the environment variable, since
  // ExpectOnlyPluginRow reads the file named here.
  std::string registry;
  std::string callLog;
};

TEST_F(RegistrationTest, RegisterAddsOneRowForTheClass) {
  ASSERT_EQ(plugin->registerServer(), S_OK);
  ExpectOnlyPluginRow();
}

TEST_F(RegistrationTest, RegisterTwiceLeavesOneRow) {
  ASSERT_EQ(plugin->registerServer(), S_OK);
  ASSERT_EQ(plugin->registerServer(), S_OK);
  ExpectOnlyPluginRow();
}

TEST_F(RegistrationTest, UnregisterRemovesTheRow) {
  ASSERT_EQ(plugin->registerServer(), S_OK);
  ASSERT_EQ(plugin->unregisterServer(), S_OK);
  EXPECT_TRUE(ReadRows(registry).empty());
}

// Nothing was registered before, so removing an absent row counts as success. ReadRows gives no
// rows for a missing file as well as for an empty one, so either is accepted.
TEST_F(RegistrationTest, UnregisterOfUnregisteredClassSucceeds) {
  EXPECT_EQ(plugin->unregisterServer(), S_OK);
  EXPECT_TRUE(ReadRows(registry).empty());
}

TEST_F(RegistrationTest, RowsOfOtherClassesAreKept) {
  // Written without a line end, so the plug-in's row must still start on a line of its own. The
  // foreign row has to come through both registering and unregistering with every field unchanged.
  const std::string other = "{00000000-1111-2222-3333-444444444444}\tOther\tCATEGORY_Other\t/x.so";
  ASSERT_TRUE(WriteFileBytes(registry, Bytes(other.begin(), other.end())));
  ASSERT_EQ(plugin->registerServer(), S_OK);
  auto rows = ReadRows(registry);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], SplitTabs(other));
  ExpectPluginRow(rows[1]);
  ASSERT_EQ(plugin->unregisterServer(), S_OK);
  rows = ReadRows(registry);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], SplitTabs(other));
}

TEST_F(RegistrationTest, MissingRegistryFolderIsCreated) {
  registry = dir.File("nested/deeper/registry.txt");
  ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_REGISTRY", registry.c_str()));
  ASSERT_EQ(plugin->registerServer(), S_OK);
  ExpectOnlyPluginRow();
}

TEST_F(RegistrationTest, RegistryThatCannotBeWrittenIsAccessDenied) {
  // A file where the registry's folder should be: nothing can be created below it.
  const std::string blocker = dir.File("blocker");
  ASSERT_TRUE(WriteFileBytes(blocker, Bytes{'x'}));
  registry = dir.File("blocker/registry.txt");
  ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_REGISTRY", registry.c_str()));
  EXPECT_EQ(plugin->registerServer(), E_ACCESSDENIED);
  // The blocking file must survive with its single byte: registering may not replace it with a
  // folder to make room.
  EXPECT_EQ(ReadFileBytes(blocker), Bytes{'x'});
}

// The log has one line per library call, the function's name first and its arguments after it,
// with "(null)" for a null one. Eight fields are thus the name and seven arguments.
TEST_F(RegistrationTest, RegisterPassesExactlyTheRowsArguments) {
  ASSERT_EQ(plugin->registerServer(), S_OK);
  const auto calls = ReadRows(callLog);
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<std::string>& call = calls[0];
  ASSERT_EQ(call.size(), 8u);
  EXPECT_EQ(call[0], "ZQRegisterServerEx");
  EXPECT_EQ(call[1], PluginClsidText);
  EXPECT_EQ(call[2], "Tessary Plugin");
  EXPECT_EQ(call[3], "CATEGORY_Tag_Unicode");
  EXPECT_EQ(call[4], "(null)");
  EXPECT_EQ(call[5], "(null)");
  EXPECT_EQ(call[6], "1");
  // The module handle the library received names this very module.
  EXPECT_TRUE(SameFile(call[7], PluginModulePath())) << call[7];
}

// No registration comes first, so this also shows that the library is called for a class that has
// no row. Comparing the whole row fixes the number of fields at five.
TEST_F(RegistrationTest, UnregisterPassesCategoryAndNoDisplayName) {
  ASSERT_EQ(plugin->unregisterServer(), S_OK);
  const auto calls = ReadRows(callLog);
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<std::string> expected = {"ZQUnregisterServer", PluginClsidText,
                                             "CATEGORY_Tag_Unicode", "(null)", "(null)"};
  EXPECT_EQ(calls[0], expected);
}

struct MappingCase {
  const char* name;
  // Text rather than a number, because it is handed over as an environment value.
  const char* libraryResult;
  HRESULT expected;
};

// Only 0, 6, 12 and 14 have an answer of their own; the rest must become E_FAIL. The neighbours 5,
// 7, 11, 13 and 15 would catch a mapping that tests a range instead of single values, and -1 and
// 2147483647 cover a negative number and the largest 32-bit one.
const MappingCase mappingCases[] = {
    {"Success", "0", S_OK},
    {"InvalidArgument6", "6", E_INVALIDARG},
    {"InvalidArgument12", "12", E_INVALIDARG},
    {"AccessDenied14", "14", E_ACCESSDENIED},
    {"Other1", "1", E_FAIL},
    {"Other13", "13", E_FAIL},
    {"Other5", "5", E_FAIL},
    {"Other7", "7", E_FAIL},
    {"Other11", "11", E_FAIL},
    {"Other15", "15", E_FAIL},
    {"Negative", "-1", E_FAIL},
    {"Large", "2147483647", E_FAIL},
};

class RegistrationMappingTest : public RegistrationTest,
                                public testing::WithParamInterface<MappingCase> {
 protected:
  void SetUp() override {
    RegistrationTest::SetUp();
    if (HasFatalFailure()) return;
    // Has to follow RegistrationTest::SetUp, which clears the forced result.
    ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_FORCE_RESULT", GetParam().libraryResult));
  }
};

// A single log line shows that a failing result is not retried. Taking the first field of a row is
// sound because ReadRows drops empty lines, so a row has at least one field.
TEST_P(RegistrationMappingTest, RegisterMapsTheLibraryResultAfterOneCall) {
  EXPECT_EQ(plugin->registerServer(), GetParam().expected);
  const auto calls = ReadRows(callLog);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], "ZQRegisterServerEx");
  // A forced answer leaves the registry alone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(registry)));
}

TEST_P(RegistrationMappingTest, UnregisterMapsTheLibraryResultAfterOneCall) {
  EXPECT_EQ(plugin->unregisterServer(), GetParam().expected);
  const auto calls = ReadRows(callLog);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], "ZQUnregisterServer");
}

INSTANTIATE_TEST_SUITE_P(LibraryResults, RegistrationMappingTest, testing::ValuesIn(mappingCases),
                         CaseName());

}  // namespace
