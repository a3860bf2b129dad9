// The identifiers a host uses to reach the plug-in, against their registry forms.
#include <gtest/gtest.h>

#include "com_test_support.h"

namespace {

struct IdentifierCase {
  const char* name;
  const GUID* guid;
  const char* registryForm;
};

// The texts are written out by hand rather than derived from the constants, so a changed byte in a
// GUID shows up as a mismatch.
const IdentifierCase identifierCases[] = {
    {"PluginClass", &ClsidTessaryPlugin, "{61E46736-3026-4E8D-9904-DA3832A5783A}"},
    {"TagHandler", &IidTagHandler, "{41BDFEB6-6345-414E-874B-545B25A5BFEB}"},
    {"Unknown", &IidUnknown, "{00000000-0000-0000-C000-000000000046}"},
    {"ClassFactory", &IidClassFactory, "{00000001-0000-0000-C000-000000000046}"},
};

class IdentifierTest : public testing::TestWithParam<IdentifierCase> {};

// Each GUID is formatted and compared as text, which makes a failure show both forms in the
// notation the registry uses.
TEST_P(IdentifierTest, MatchesRegistryForm) {
  EXPECT_EQ(GuidToRegistryText(*GetParam().guid), GetParam().registryForm);
}

INSTANTIATE_TEST_SUITE_P(Identifiers, IdentifierTest, testing::ValuesIn(identifierCases),
                         CaseName());

}  // namespace
