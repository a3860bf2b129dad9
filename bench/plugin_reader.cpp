#include "bench/plugin_reader.h"

#include <cstdint>

#include "core/tag_table.h"

bool PluginSession::Load(const std::string& modulePath, std::string& error) {
  library_ = std::make_unique<DynamicLibrary>(modulePath);
  if (!library_->IsLoaded()) {
    error = "cannot load " + modulePath + ": " + library_->Error();
    return false;
  }
  auto getClassObject = library_->Export<DllGetClassObjectFunction>("DllGetClassObject");
  if (!getClassObject) {
    error = modulePath + " has no DllGetClassObject";
    return false;
  }
  IClassFactory* rawFactory = nullptr;
  if (getClassObject(ClsidTessaryPlugin, IidClassFactory, reinterpret_cast<void**>(&rawFactory)) !=
          S_OK ||
      !rawFactory) {
    error = "DllGetClassObject gave no class factory";
    return false;
  }
  ComPtr<IClassFactory> factory(rawFactory);
  ITagHandler* tags = nullptr;
  const HRESULT created =
      factory->CreateInstance(nullptr, IidTagHandler, reinterpret_cast<void**>(&tags));
  if (created != S_OK || !tags) {
    error = "CreateInstance gave no ITagHandler";
    return false;
  }
  tags_.reset(tags);
  return true;
}

namespace {

// Far larger than any tag or cover: a size above it is a broken answer, not allocated.
constexpr uint32_t kLargestValue = 1u << 30;

// One value the way a host asks for it: its size first (no buffer; the cover wants a capacity
// other than 0 for that), then the value into the kept buffer with exactly that size.
bool ReadValue(ITagHandler& tags, TagId id, uint32_t probeCapacity, std::vector<uint8_t>& buffer,
               uint32_t& size) {
  TagValueKind kind = 0;
  size = probeCapacity;
  if (tags.GetTagValue(id, &kind, nullptr, &size) != TagResultOk || size == 0) return false;
  if (size > kLargestValue) return false;
  if (size > buffer.size()) buffer.resize(size);
  const uint32_t wanted = size;
  return tags.GetTagValue(id, &kind, buffer.data(), &size) == TagResultOk && size == wanted;
}

}  // namespace

bool ReadThroughPlugin(ITagHandler& tags, const Utf16String& path, HostBuffers& buffers,
                       ReadTotals& totals) {
  if (tags.OpenFile(path.c_str()) != TagResultOk) return false;
  uint32_t size = 0;
  // Every tag with a value of its own, as the table lists them; the duration and the cover
  // are read below.
  for (const TagInfo& tag : KnownTags()) {
    if (tag.tagClass != TagClass::kText && tag.tagClass != TagClass::kInteger) continue;
    if (ReadValue(tags, tag.id, 0, buffers.text, size) && size > 0) {
      ++totals.values;
      totals.valueBytes += size;
    }
  }
  uint64_t duration = 0;
  TagValueKind kind = 0;
  size = sizeof duration;
  if (tags.GetTagValue(TagIdDuration, &kind, &duration, &size) == TagResultOk) {
    // A 4-byte answer fills the low half (little-endian on both targets).
    totals.durationMs += size == 4 ? static_cast<uint32_t>(duration) : duration;
  }
  if (ReadValue(tags, TagIdCover, UINT32_MAX, buffers.cover, size) && size > 0) {
    ++totals.covers;
    totals.coverBytes += size;
  }
  ++totals.files;
  return tags.CloseFile() == TagResultOk;
}

bool SetThroughPlugin(ITagHandler& tags, const Utf16String& path, TagId id, TagValueKind kind,
                      const void* value, uint32_t size) {
  if (tags.OpenFile(path.c_str()) != TagResultOk) return false;
  const bool set = tags.SetTagValue(id, kind, value, size) == TagResultOk;
  return tags.CloseFile() == TagResultOk && set;
}
