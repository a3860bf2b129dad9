#include "tags/comment_store.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ascii.h"
#include "core/tag_table.h"

namespace {

// Only the ASCII letters change, whatever locale the host process has set, so bytes above
// 0x7F are never folded.
bool SameFieldNameBytes(const char* a, const char* b, size_t size) {
  return EqualIgnoringAsciiCase({a, size}, {b, size});
}

// The tag table's field names, one per slot in the table's order, and for each name length
// the slots of that length.
struct SlotTable {
  std::vector<std::string> names;
  std::array<uint16_t, kFieldNameLimit> ofLength{};
  // By tag identifier up to the last with a value: its slot, kSlots for none.
  std::vector<uint8_t> ofTag;
};

SlotTable BuildSlots() {
  static_assert(CommentStore::kSlots <= 16, "a slot mask has 16 bits");
  SlotTable built;
  for (const TagInfo& tag : KnownTags()) {
    if (tag.tagClass == TagClass::kCover) continue;
    const std::string name = tag.name;
    bool seen = false;
    for (const std::string& held : built.names) seen = seen || held == name;
    // The table is checked to fit the slots and the lengths when it compiles.
    if (seen) continue;
    built.ofLength[name.size()] |= static_cast<uint16_t>(1u << built.names.size());
    built.names.push_back(name);
  }
  built.ofTag.assign(kLastValueTag + 1, CommentStore::kSlots);
  for (const TagInfo& tag : KnownTags()) {
    if (tag.id >= built.ofTag.size()) continue;
    for (size_t slot = 0; slot < built.names.size(); ++slot) {
      if (built.names[slot] == tag.name) built.ofTag[tag.id] = static_cast<uint8_t>(slot);
    }
  }
  return built;
}

// Built when the library loads, so that no lookup pays for a guard; the tag table it reads
// is built on first use.
const SlotTable kSlotTable = BuildSlots();

constexpr size_t kNoSlot = CommentStore::kSlots;

// The slot of `name`, its letter case counting or not; most names are told apart by their
// length alone.
template <typename Same>
size_t SlotOf(const std::string& name, Same same) {
  const SlotTable& table = kSlotTable;
  if (name.size() >= table.ofLength.size()) return kNoSlot;
  for (uint32_t mask = table.ofLength[name.size()]; mask != 0; mask &= mask - 1) {
    const size_t slot = static_cast<size_t>(__builtin_ctz(mask));
    if (same(table.names[slot].data(), name.data(), name.size())) return slot;
  }
  return kNoSlot;
}

size_t ExactSlot(const std::string& name) {
  return SlotOf(
      name, [](const char* a, const char* b, size_t size) { return std::memcmp(a, b, size) == 0; });
}

size_t FoldedSlot(const std::string& name) {
  return SlotOf(name, SameFieldNameBytes);
}

}  // namespace

bool SameFieldName(const std::string& a, const std::string& b) {
  return EqualIgnoringAsciiCase(a, b);
}

void UpperCaseFieldName(std::string& name) {
  for (char& c : name) c = AsciiUpper(c);
}

void CommentStore::Put(const std::string& name, const std::string& value) {
  const size_t slot = ExactSlot(name);
  if (slot == kNoSlot) return;
  slots_[slot].value = value;
  slots_[slot].held = true;
}

void CommentStore::PutComment(const std::string& name, const std::string& value) {
  const size_t slot = FoldedSlot(name);
  if (slot == kNoSlot) return;
  slots_[slot].value = value;
  slots_[slot].held = true;
}

const std::string* CommentStore::Find(const std::string& name) const {
  const size_t slot = ExactSlot(name);
  return slot == kNoSlot || !slots_[slot].held ? nullptr : &slots_[slot].value;
}

const std::string* CommentStore::FindTag(TagId id) const {
  if (id >= kSlotTable.ofTag.size()) return nullptr;
  const size_t slot = kSlotTable.ofTag[id];
  return slot == kNoSlot || !slots_[slot].held ? nullptr : &slots_[slot].value;
}

bool CommentStore::Remove(const std::string& name) {
  const size_t slot = ExactSlot(name);
  if (slot == kNoSlot || !slots_[slot].held) return false;
  slots_[slot].held = false;
  slots_[slot].value.clear();
  return true;
}

void CommentStore::Clear() {
  for (Slot& slot : slots_) {
    slot.held = false;
    slot.value.clear();
  }
}

size_t CommentStore::Size() const {
  size_t held = 0;
  for (const Slot& slot : slots_) held += slot.held ? 1 : 0;
  return held;
}
