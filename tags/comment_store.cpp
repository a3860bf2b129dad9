#include "tags/comment_store.h"

#include <cstring>
#include <vector>

#include "core/tag_table.h"

namespace {

// Only the ASCII letters change, whatever locale the host process has set, so bytes above
// 0x7F are never folded.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameFieldNameBytes(const char* a, const char* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The tag table's field names, one per slot, in the table's order.
const std::vector<std::string>& SlotNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    for (const TagInfo& tag : KnownTags()) {
      if (tag.tagClass == TagClass::kCover) continue;
      bool seen = false;
      for (const std::string& name : found) seen = seen || name == tag.name;
      if (!seen && found.size() < CommentStore::kSlots) found.emplace_back(tag.name);
    }
    return found;
  }();
  return names;
}

constexpr size_t kNoSlot = CommentStore::kSlots;

size_t ExactSlot(const std::string& name) {
  const std::vector<std::string>& names = SlotNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == name.size() &&
        std::memcmp(names[i].data(), name.data(), name.size()) == 0) {
      return i;
    }
  }
  return kNoSlot;
}

size_t FoldedSlot(const std::string& name) {
  const std::vector<std::string>& names = SlotNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == name.size() &&
        SameFieldNameBytes(names[i].data(), name.data(), name.size())) {
      return i;
    }
  }
  return kNoSlot;
}

}  // namespace

bool SameFieldName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && SameFieldNameBytes(a.data(), b.data(), a.size());
}

void UpperCaseFieldName(std::string& name) {
  for (char& c : name) c = UpperAscii(c);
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
