// What the host's tags read from a file's Vorbis comments: one UTF-8 value for each field name
// the tag table gives (the last comment of that name), and nothing for any other name, which
// only the full comment list holds.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/tag_table.h"
#include "tessary_values.h"

// Same name by the comment rules: equal length, equal bytes once ASCII letters are lowered.
bool SameFieldName(const std::string& a, const std::string& b);

// Raises the ASCII letters a to z in place; every other byte stays.
void UpperCaseFieldName(std::string& name);

class CommentStore {
 public:
  // Room for every distinct field name the tag table gives, which the table checks it keeps to.
  static constexpr size_t kSlots = kMostFieldNames;

  // Stores `value` under `name`, exactly as the tag table spells it, replacing an earlier
  // value; any other name (another spelling too) is not kept.
  void Put(const std::string& name, const std::string& value);
  // As Put, for a name spelled as a file may spell it: letter case does not count.
  void PutComment(const std::string& name, const std::string& value);
  // The value under exactly `name`, or null when absent. Valid until the next change.
  const std::string* Find(const std::string& name) const;
  // The value under the field name of the host's tag `id`, as Find gives it; null for a tag
  // without one.
  const std::string* FindTag(TagId id) const;
  // Erases `name`; false when it was not there.
  bool Remove(const std::string& name);
  void Clear();

  bool Empty() const { return Size() == 0; }
  size_t Size() const;

 private:
  struct Slot {
    bool held = false;
    std::string value;
  };
  std::array<Slot, kSlots> slots_;
};
