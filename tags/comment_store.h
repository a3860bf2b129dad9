// The in-memory Vorbis comments of one file: one UTF-8 value per field name, kept in
// byte-wise ascending order of the names.
#pragma once

#include <map>
#include <string>

// Same name by the comment rules: equal length, equal bytes once ASCII letters are lowered.
bool SameFieldName(const std::string& a, const std::string& b);

// Raises the ASCII letters a to z in place; every other byte stays.
void UpperCaseFieldName(std::string& name);

class CommentStore {
 public:
  using Entries = std::map<std::string, std::string>;

  // Stores `value` under `name`, replacing an earlier value; an empty name is ignored.
  void Put(const std::string& name, const std::string& value);
  // The value under exactly `name`, or null when absent. Valid until the next change.
  const std::string* Find(const std::string& name) const;
  // Erases `name`; false when it was not there.
  bool Remove(const std::string& name);
  void Clear() { entries_.clear(); }

  bool Empty() const { return entries_.empty(); }
  size_t Size() const { return entries_.size(); }
  // In ascending key order.
  Entries::const_iterator begin() const { return entries_.begin(); }
  Entries::const_iterator end() const { return entries_.end(); }

 private:
  // std::string compares as unsigned bytes, shorter prefix first: the order the merge needs.
  Entries entries_;
};
