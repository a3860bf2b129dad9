// What the COM tests share: fixtures that load the module and check that every test leaves
// it unloadable, references released on scope exit, a counting outer object for
// aggregation, case names for parameterised tests, and text helpers for UTF-16 values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/com_ptr.h"
#include "core/guid_text.h"
#include "core/unicode.h"
#include "plugin_module.h"
#include "tessary_plugin.h"

// A pointer value that no call may produce, to see that an out pointer was left alone.
void* UntouchedMarker();

// An identifier that nothing in the module offers.
extern const GUID ForeignGuid;

// An outer object for aggregation tests: lives on the test's stack, counts its references
// and records what it was asked for; it offers no interface of its own.
class CountingOuter : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  int32_t count = 1;
  std::vector<std::string> queried;  // registry form of every IID asked for, in order
};

class PluginTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // S_OK or S_FALSE from DllCanUnloadNow.
  HRESULT CanUnloadNow() const;
  // A factory for the plug-in's class (fails the test when there is none).
  ComPtr<IClassFactory> NewFactory() const;
  // A new, non-aggregated plug-in object's ITagHandler (fails the test when there is none).
  ComPtr<ITagHandler> NewHandler() const;

  const PluginExports* plugin = nullptr;
};

// A PluginTest that holds a new, non-aggregated plug-in object for the test's length.
class HandlerTest : public PluginTest {
 protected:
  void SetUp() override;
  // Drops the object before the base checks that nothing is left alive.
  void TearDown() override;

  ComPtr<ITagHandler> handler;
};

// Names each case of a parameterised test after the `name` field of its parameter.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// The value of a text tag, read with the two-call size negotiation a host uses. `result`
// receives the TagResult of the first call.
Utf16String ReadTextTag(ITagHandler& handler, TagId id, TagResult& result);
// Writes a text tag from UTF-8 text.
TagResult WriteTextTag(ITagHandler& handler, TagId id, const std::string& utf8);
// UTF-8 form of UTF-16 text, for readable failure messages.
std::string Narrow(const Utf16String& text);
