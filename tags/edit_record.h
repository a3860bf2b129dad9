// What the host changed since the file was loaded: the full-access interface's comment edits in
// the order they were made; after them, per field name a new value or a removal, each with the
// value the name had before (at load, or after those edits); and a change of the front cover.
// A commit applies exactly this to the file as it stands then, in that order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tags/comment_list.h"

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
  // Records an edit of the full-access interface. The field edits made before it turn into
  // edits of the same kind ahead of it first, so that every edit keeps its place in time.
  void AddCommentOp(CommentOp op);
  const std::vector<CommentOp>& CommentOps() const { return commentOps_; }
  // The comments are what the file held at load again: no comment edit is left.
  void ForgetCommentEdits();
  bool Empty() const {
    return fields_.empty() && commentOps_.empty() && cover_ == CoverEdit::kNone;
  }
  void Clear();

 private:
  void Record(const std::string& name, const std::string* loaded, std::optional<std::string> value);

  std::vector<CommentOp> commentOps_;
  Fields fields_;
  CoverEdit cover_ = CoverEdit::kNone;
};
