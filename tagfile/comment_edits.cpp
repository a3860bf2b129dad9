// One pass over the block: each comment's name is looked up in the edits, so the cost grows
// with the number of comments, not with comments times edits.
#include "tagfile/comment_edits.h"

#include <new>
#include <set>
#include <string>

#include "tagfile/comment_entry.h"
#include "tags/comment_store.h"

using FLAC::Metadata::VorbisComment;

namespace {

// The edit for comment `index`'s name, letter case aside; null for a comment without a legal
// name and for names nobody edited. Read where libFLAC holds it: most comments are not edited.
const FieldEdit* EditFor(const VorbisComment& block, uint32_t index,
                         const EditRecord::Fields& edits, std::string& name) {
  if (!ReadHeldComment(block, index, name, nullptr) || name.empty()) return nullptr;
  UpperCaseFieldName(name);
  auto found = edits.find(name);
  return found == edits.end() ? nullptr : &found->second;
}

// Gives the comment at `index` the value, keeping the name as the file spells it.
bool SetValueAt(VorbisComment& block, uint32_t index, const VorbisComment::Entry& comment,
                const std::string& value, bool& changed) {
  if (CommentValue(comment) == value) return true;
  // A copy that ran out of memory has no name, and libFLAC++ would compose from nothing.
  VorbisComment::Entry edited(comment);
  if (!edited.is_valid()) throw std::bad_alloc();
  if (!edited.set_field_value(value.c_str()) || !block.set_comment(index, edited)) return false;
  changed = true;
  return true;
}

bool AppendMissing(VorbisComment& block, const EditRecord::Fields& edits,
                   const std::set<std::string>& present, bool& changed) {
  for (const auto& [name, edit] : edits) {
    if (!edit.value || present.count(name) != 0) continue;
    VorbisComment::Entry comment(name.c_str(), edit.value->c_str());
    if (!comment.is_valid() || !block.append_comment(comment)) return false;
    changed = true;
  }
  return true;
}

// A comment block as the sequence the edit algorithm works on.
class BlockSequence {
 public:
  BlockSequence(VorbisComment& block, bool& changed) : block_(block), changed_(changed) {}
  uint32_t Count() const { return block_.get_num_comments(); }
  bool NameAt(uint32_t i, std::string& name) const {
    return ReadHeldComment(block_, i, name, nullptr);
  }
  bool SetValueAt(uint32_t i, const std::string& value) {
    const VorbisComment::Entry comment = block_.get_comment(i);
    ThrowIfCopyFailed(block_, i, comment);
    return SetValueAt(block_, i, comment, value, changed_);
  }
  bool InsertAt(uint32_t i, const std::string& name, const std::string& value) {
    VorbisComment::Entry comment(name.c_str(), value.c_str());
    if (!comment.is_valid()) throw std::bad_alloc();
    return Changed(block_.insert_comment(i, comment));
  }
  bool DeleteAt(uint32_t i) { return Changed(block_.delete_comment(i)); }
  bool Append(const std::string& name, const std::string& value) {
    VorbisComment::Entry comment(name.c_str(), value.c_str());
    if (!comment.is_valid()) throw std::bad_alloc();
    return Changed(block_.append_comment(comment));
  }

 private:
  static bool SetValueAt(VorbisComment& block, uint32_t i, const VorbisComment::Entry& comment,
                         const std::string& value, bool& changed) {
    return ::SetValueAt(block, i, comment, value, changed);
  }
  bool Changed(bool done) {
    if (done) changed_ = true;
    return done;
  }

  VorbisComment& block_;
  bool& changed_;
};

}  // namespace

bool ApplyCommentOps(VorbisComment& block, const std::vector<CommentOp>& ops, bool& changed) {
  BlockSequence sequence(block, changed);
  for (const CommentOp& op : ops) {
    if (!ApplyCommentOp(sequence, op)) return false;
  }
  return true;
}

bool SetsAnyComment(const std::vector<CommentOp>& ops) {
  for (const CommentOp& op : ops) {
    if (op.kind == CommentOpKind::kAdd || (op.kind == CommentOpKind::kSet && !op.values.empty())) {
      return true;
    }
  }
  return false;
}

bool ApplyFieldEdits(VorbisComment& block, const EditRecord::Fields& edits, bool& changed) {
  std::set<std::string> present;  // set names whose first comment has been given its value
  std::string name;
  for (uint32_t i = 0; i < block.get_num_comments();) {
    const FieldEdit* edit = EditFor(block, i, edits, name);
    if (edit == nullptr) {
      ++i;
      continue;
    }
    // A removal, or a later comment of a set name: the file must read back the host's value.
    if (!edit->value || present.count(name) != 0) {
      if (!block.delete_comment(i)) return false;
      changed = true;
      continue;
    }
    present.insert(name);
    const VorbisComment::Entry comment = block.get_comment(i);
    ThrowIfCopyFailed(block, i, comment);
    if (!SetValueAt(block, i, comment, *edit->value, changed)) return false;
    ++i;
  }
  return AppendMissing(block, edits, present, changed);
}

bool SetsAnyField(const EditRecord::Fields& edits) {
  for (const auto& entry : edits) {
    if (entry.second.value) return true;
  }
  return false;
}
