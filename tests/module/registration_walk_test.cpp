// The registration walk over a registry of several classes, against the real stand-in of the
// host's library: the walk stops at the first refusal, hands no later row to the library and
// undoes nothing. The module itself has one row, so the walk is linked here on its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/guid_text.h"
#include "module/registration.h"
#include "platform/module_info.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

// The CLSIDs differ in each field, so a call log line can be matched to exactly one row.
constexpr CLSID kFirst = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID kSecond = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr CLSID kThird = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};

// Row order matters: the tests refuse the middle row, which leaves one accepted row before it and
// one row after it that must never reach the library.
const PluginClassEntry kRows[] = {
    {&kFirst, nullptr, UTF16_TEXT("First"), UTF16_TEXT("CATEGORY_Tag_Unicode"), nullptr, nullptr},
    {&kSecond, nullptr, UTF16_TEXT("Second"), UTF16_TEXT("CATEGORY_Tag_Unicode"), nullptr, nullptr},
    {&kThird, nullptr, UTF16_TEXT("Third"), UTF16_TEXT("CATEGORY_Tag_Unicode"), nullptr, nullptr},
};

// The first two fields of each line of the call log: the function and the CLSID.
std::vector<std::string> CallsIn(const std::string& log) {
  std::vector<std::string> calls;
  // A log that was never created leaves the stream unopened, the loop ends at once and the result
  // is empty; the empty-registry test relies on that.
  std::ifstream in(std::filesystem::u8path(log));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string function, clsid;
    std::getline(fields, function, '\t');
    // A line without a tab leaves the CLSID empty, so its entry is the function name and a
    // trailing space.
    std::getline(fields, clsid, '\t');
    calls.push_back(function + " " + clsid);
  }
  return calls;
}

class RegistrationWalk : public ::testing::Test {
 protected:
  // Both variables must be in place before a test's first library call. A failed assertion here
  // makes gtest skip the test body but still run TearDown.
  void SetUp() override {
    ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_REGISTRY", dir_.File("registry.txt").c_str()));
    ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_CALL_LOG", log_.c_str()));
  }
  // The environment belongs to the process and outlives the fixture, so the forced results are
  // reset too, though not every test sets them.
  void TearDown() override {
    SetEnvironmentValue("ZQINTRFU_FORCE_RESULT", nullptr);
    SetEnvironmentValue("ZQINTRFU_CALL_LOG", nullptr);
    SetEnvironmentValue("ZQINTRFU_REGISTRY", nullptr);
  }
  void RefuseSecond(int result) {
    // Rules are CLSID=result pairs joined by commas: with result 6 the text is the first CLSID,
    // "=0,", the second CLSID, "=6". The third row gets no pair, as the walk must not reach it.
    const std::string rule = GuidToRegistryText(kFirst) + "=0," + GuidToRegistryText(kSecond) +
                             "=" + std::to_string(result);
    ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_FORCE_RESULT", rule.c_str()));
  }

  // Must stay declared before log_, whose initializer calls dir_.File; members are initialized in
  // declaration order.
  TempDir dir_;
  std::string log_ = dir_.File("calls.log");
};

struct Refusal {
  // Becomes the suffix of the test's name, so it must be unique and hold only characters gtest
  // accepts there.
  const char* name;
  int libraryResult;
  HRESULT expected;
};

class RegistrationRefusal : public RegistrationWalk,
                            public ::testing::WithParamInterface<Refusal> {};

TEST_P(RegistrationRefusal, RegisterStopsAtTheRefusedRow) {
  RefuseSecond(GetParam().libraryResult);
  EXPECT_EQ(RegisterClasses(nullptr, kRows, 3), GetParam().expected);
  // The whole list is compared, so a call for the third row or an undoing ZQUnregisterServer for
  // the first would fail the test.
  EXPECT_EQ(CallsIn(log_),
            (std::vector<std::string>{"ZQRegisterServerEx " + GuidToRegistryText(kFirst),
                                      "ZQRegisterServerEx " + GuidToRegistryText(kSecond)}));
}

TEST_P(RegistrationRefusal, UnregisterStopsAtTheRefusedRow) {
  RefuseSecond(GetParam().libraryResult);
  EXPECT_EQ(UnregisterClasses(kRows, 3), GetParam().expected);
  // Unregistering also walks from the first row to the last, not in reverse.
  EXPECT_EQ(CallsIn(log_),
            (std::vector<std::string>{"ZQUnregisterServer " + GuidToRegistryText(kFirst),
                                      "ZQUnregisterServer " + GuidToRegistryText(kSecond)}));
}

// 12, 13 and 14 are neighbours with three different outcomes, so the translation must go by exact
// value, not by range. Each case runs through both tests above.
INSTANTIATE_TEST_SUITE_P(Results, RegistrationRefusal,
                         ::testing::Values(Refusal{"InvalidArgument6", 6, E_INVALIDARG},
                                           Refusal{"InvalidArgument12", 12, E_INVALIDARG},
                                           Refusal{"AccessDenied14", 14, E_ACCESSDENIED},
                                           Refusal{"Other1", 1, E_FAIL},
                                           Refusal{"Other13", 13, E_FAIL}),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(RegistrationWalk, EveryRowAcceptedGivesSuccessAfterOneCallEach) {
  // Unlike RefuseSecond, this rule names the third row as well, since here the walk gets that far.
  const std::string rule = GuidToRegistryText(kFirst) + "=0," + GuidToRegistryText(kSecond) +
                           "=0," + GuidToRegistryText(kThird) + "=0";
  ASSERT_TRUE(SetEnvironmentValue("ZQINTRFU_FORCE_RESULT", rule.c_str()));
  EXPECT_EQ(RegisterClasses(nullptr, kRows, 3), S_OK);
  EXPECT_EQ(CallsIn(log_).size(), 3u);
}

TEST_F(RegistrationWalk, EmptyRegistryMakesNoCallAndSucceeds) {
  // The row pointer is valid and only the count is 0, so the count alone must end the walk.
  EXPECT_EQ(RegisterClasses(nullptr, kRows, 0), S_OK);
  EXPECT_EQ(UnregisterClasses(kRows, 0), S_OK);
  EXPECT_TRUE(CallsIn(log_).empty());
}

}  // namespace
