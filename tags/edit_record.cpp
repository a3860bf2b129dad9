#include "tags/edit_record.h"

#include <utility>

namespace {

std::optional<std::string> Copy(const std::string* value) {
  return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace

const std::string* EditRecord::LoadedValue(const std::string& name,
                                           const std::string* current) const {
  auto found = fields_.find(name);
  if (found == fields_.end()) return current;
  return found->second.loaded ? &*found->second.loaded : nullptr;
}

void EditRecord::SetField(const std::string& name, const std::string* loaded,
                          const std::string& value) {
  Record(name, loaded, value);
}

void EditRecord::RemoveField(const std::string& name, const std::string* loaded) {
  Record(name, loaded, std::nullopt);
}

std::optional<FieldEdit> EditRecord::Find(const std::string& name) const {
  auto found = fields_.find(name);
  if (found == fields_.end()) return std::nullopt;
  return found->second;
}

void EditRecord::Restore(const std::string& name, std::optional<FieldEdit> edit) noexcept {
  auto found = fields_.find(name);
  if (!edit) {
    if (found != fields_.end()) fields_.erase(found);
    return;
  }
  // The name has an entry: the edit that replaced this one is in its place.
  if (found != fields_.end()) found->second = std::move(*edit);
}

void EditRecord::AddCommentOp(CommentOp op) {
  // Built aside first, so that a failed allocation leaves the record as it was.
  std::vector<CommentOp> ops = commentOps_;
  for (const auto& [name, edit] : fields_) {
    if (edit.value) {
      ops.push_back(CommentOp{CommentOpKind::kSet, name, {*edit.value}});
    } else {
      ops.push_back(CommentOp{CommentOpKind::kRemove, name, {}});
    }
  }
  ops.push_back(std::move(op));
  commentOps_ = std::move(ops);
  fields_.clear();
}

void EditRecord::ForgetCommentEdits() {
  commentOps_.clear();
  fields_.clear();
}

void EditRecord::Clear() {
  commentOps_.clear();
  fields_.clear();
  cover_ = CoverEdit::kNone;
}

void EditRecord::Record(const std::string& name, const std::string* loaded,
                        std::optional<std::string> value) {
  // Built aside first, so that a failed copy leaves the record as it was.
  FieldEdit edit{Copy(loaded), std::move(value)};
  if (edit.loaded == edit.value) {
    fields_.erase(name);
    return;
  }
  fields_[name] = std::move(edit);
}
