/*
 * Backs the COM tests with a check of the module around each test, ready-made factories and
 * objects, and access to text tags. PluginTest::SetUp fetches the module's exports, NewFactory and
 * NewHandler create through them, and TearDown asks the module again whether anything is still
 * alive. HandlerTest stacks one object on that, so it sets up after the base and tears down before
 * it.
 */
#include "com_test_support.h"

#include "core/unicode.h"

namespace {

// Its address is never null and belongs to no COM object, so a test can tell an unwritten out
// pointer from a nulled or a filled one.
int untouchedMarkerTarget = 0;

}  // namespace

void* UntouchedMarker() {
  return &untouchedMarkerTarget;
}

const GUID ForeignGuid = {
    0x0BADF00D, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

HRESULT STDMETHODCALLTYPE CountingOuter::QueryInterface(REFIID iid, void** out) {
  queried.push_back(GuidToRegistryText(iid));
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CountingOuter::AddRef() {
  return static_cast<ULONG>(++count);
}

ULONG STDMETHODCALLTYPE CountingOuter::Release() {
  return static_cast<ULONG>(--count);
}

void PluginTest::SetUp() {
  std::string error;
  plugin = LoadedPlugin(error);
  ASSERT_NE(plugin, nullptr) << error;
  // Every test starts from a module with no object and no lock.
  ASSERT_EQ(plugin->canUnloadNow(), S_OK) << "an earlier test left an object or a lock behind";
}

void PluginTest::TearDown() {
  // googletest runs TearDown even after a fatal failure in SetUp, when `plugin` may still be null.
  if (plugin != nullptr) {
    EXPECT_EQ(plugin->canUnloadNow(), S_OK) << "the test left an object or a lock behind";
  }
}

HRESULT PluginTest::CanUnloadNow() const {
  return plugin->canUnloadNow();
}

ComPtr<IClassFactory> PluginTest::NewFactory() const {
  void* factory = nullptr;
  EXPECT_EQ(plugin->getClassObject(ClsidTessaryPlugin, IidClassFactory, &factory), S_OK);
  EXPECT_NE(factory, nullptr);
  // Adopts the reference that getClassObject handed out, so the count stays at one.
  return ComPtr<IClassFactory>(static_cast<IClassFactory*>(factory));
}

ComPtr<ITagHandler> PluginTest::NewHandler() const {
  ComPtr<IClassFactory> factory = NewFactory();
  if (!factory) return nullptr;
  void* handler = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IidTagHandler, &handler), S_OK);
  EXPECT_NE(handler, nullptr);
  return ComPtr<ITagHandler>(static_cast<ITagHandler*>(handler));
}

void HandlerTest::SetUp() {
  PluginTest::SetUp();
  // A fatal assertion in the base SetUp leaves only that function, so this one has to stop by
  // itself.
  if (HasFatalFailure()) return;
  handler = NewHandler();
  ASSERT_TRUE(handler);
}

void HandlerTest::TearDown() {
  handler.reset();
  PluginTest::TearDown();
}

Utf16String ReadTextTag(ITagHandler& handler, TagId id, TagResult& result) {
  TagValueKind kind = 0;
  uint32_t size = 0;
  result = handler.GetTagValue(id, &kind, nullptr, &size);
  if (result != TagResultOk) return Utf16String();
  // `size` is in bytes: "Morning" gives 14, hence seven units.
  Utf16String text(size / sizeof(Utf16Char), Utf16Char(0));
  uint32_t capacity = size;
  const TagResult second = handler.GetTagValue(id, &kind, &text[0], &capacity);
  EXPECT_EQ(second, TagResultOk);
  EXPECT_EQ(kind, TagValueKindText);
  EXPECT_EQ(capacity, size);
  return text;
}

TagResult WriteTextTag(ITagHandler& handler, TagId id, const std::string& utf8) {
  const Utf16String text = Utf16FromUtf8(utf8);
  return handler.SetTagValue(id, TagValueKindText, text.data(),
                             static_cast<uint32_t>(text.size() * sizeof(Utf16Char)));
}

std::string Narrow(const Utf16String& text) {
  return Utf16ToUtf8(text.data(), text.size());
}
