// What the host changed since the file was loaded: per field name a new value or a removal,
// each with the value the file held for that name when it was loaded, and a change of the
// front cover. A commit applies exactly this to the file as it stands then.
#pragma once

#include <map>
#include <optional>
#include <string>

struct FieldEdit {
  std::optional<std::string> loaded;  // the file's value at load; none when it had none
  std::optional<std::string> value;   // what the host wants; none: every comment goes
};

enum class CoverEdit { kNone, kSet, kCleared };

class EditRecord {
 public:
  using Fields = std::map<std::string, FieldEdit>;

  // The value the file held for `name` at load: `current` (the store's value now) unless the
  // name has been edited since.
  const std::string* LoadedValue(const std::string& name, const std::string* current) const;

  // Records the host's wish for `name`; a wish equal to what the file held leaves no edit.
  void SetField(const std::string& name, const std::string* loaded, const std::string& value);
  void RemoveField(const std::string& name, const std::string* loaded);
  // The host gave back what the file held: the name leaves the record.
  void ForgetField(const std::string& name) { fields_.erase(name); }
  // The edit recorded for `name`, if any, and putting such an earlier state back.
  std::optional<FieldEdit> Find(const std::string& name) const;
  void Restore(const std::string& name, std::optional<FieldEdit> edit) noexcept;

  CoverEdit Cover() const { return cover_; }
  void SetCover(CoverEdit edit) { cover_ = edit; }

  // In ascending name order, the order new comments are appended in.
  const Fields& FieldEdits() const { return fields_; }
  bool Empty() const { return fields_.empty() && cover_ == CoverEdit::kNone; }
  void Clear();

 private:
  void Record(const std::string& name, const std::string* loaded, std::optional<std::string> value);

  Fields fields_;
  CoverEdit cover_ = CoverEdit::kNone;
};
