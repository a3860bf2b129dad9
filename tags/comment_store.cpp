#include "tags/comment_store.h"

namespace {

// Only the ASCII letters change, whatever locale the host process has set, so bytes above
// 0x7F are never folded.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool SameFieldName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

void UpperCaseFieldName(std::string& name) {
  for (char& c : name) c = UpperAscii(c);
}

void CommentStore::Put(const std::string& name, const std::string& value) {
  if (name.empty()) return;
  entries_[name] = value;
}

const std::string* CommentStore::Find(const std::string& name) const {
  auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

bool CommentStore::Remove(const std::string& name) {
  return entries_.erase(name) != 0;
}
