// Every comment of a file in file order, and the edits that the full-access interface makes to
// them. One algorithm applies an edit both to the list the host reads and, at commit, to the
// comment block as the file holds it then, so the two can never tell different stories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tags/comment_store.h"

struct Comment {
  std::string name;  // as the file spells it
  std::string value;
};
using CommentList = std::vector<Comment>;

enum class CommentOpKind { kSet, kAdd, kRemove, kRemoveAll };

// kSet: the name's comments become `values` (none: removed); kAdd: values[0] is appended;
// kRemove: the name's comments go; kRemoveAll: every comment goes.
struct CommentOp {
  CommentOpKind kind;
  std::string name;
  std::vector<std::string> values;
};

// A name the host may write: 1 or more bytes 0x20 to 0x7D other than '='.
bool IsWritableFieldName(const std::string& name);

// Applies `op` to `comments`, a sequence of comments with these operations (each false when
// it could not be done): Count(); NameAt(i, name), false for a comment without a legal name;
// SetValueAt(i, value), keeping the name's spelling; InsertAt(i, name, value); DeleteAt(i);
// Append(name, value). False when one of them failed: the sequence may be partly edited.
template <typename Sequence>
bool ApplyCommentOp(Sequence& comments, const CommentOp& op) {
  std::string name;
  if (op.kind == CommentOpKind::kAdd) return comments.Append(op.name, op.values.at(0));
  bool placed = op.kind != CommentOpKind::kSet || op.values.empty();
  for (uint32_t i = 0; i < comments.Count();) {
    const bool matches = op.kind == CommentOpKind::kRemoveAll ||
                         (comments.NameAt(i, name) && SameFieldName(name, op.name));
    if (!matches) {
      ++i;
      continue;
    }
    if (placed) {
      if (!comments.DeleteAt(i)) return false;
      continue;
    }
    // The first comment of the name takes the first value; the others follow it.
    if (!comments.SetValueAt(i, op.values[0])) return false;
    for (size_t v = 1; v < op.values.size(); ++v) {
      if (!comments.InsertAt(++i, name, op.values[v])) return false;
    }
    placed = true;
    ++i;
  }
  if (placed) return true;
  for (const std::string& value : op.values) {
    if (!comments.Append(op.name, value)) return false;
  }
  return true;
}

// A CommentList seen as such a sequence.
class CommentListSequence {
 public:
  explicit CommentListSequence(CommentList& list) : list_(list) {}
  uint32_t Count() const { return static_cast<uint32_t>(list_.size()); }
  bool NameAt(uint32_t i, std::string& name) const {
    name = list_[i].name;
    return true;
  }
  bool SetValueAt(uint32_t i, const std::string& value) {
    list_[i].value = value;
    return true;
  }
  bool InsertAt(uint32_t i, const std::string& name, const std::string& value) {
    list_.insert(list_.begin() + i, Comment{name, value});
    return true;
  }
  bool DeleteAt(uint32_t i) {
    list_.erase(list_.begin() + i);
    return true;
  }
  bool Append(const std::string& name, const std::string& value) {
    list_.push_back(Comment{name, value});
    return true;
  }

 private:
  CommentList& list_;
};

// The list with `ops` applied in order.
CommentList AppliedCommentOps(const CommentList& loaded, const std::vector<CommentOp>& ops);

bool SameComments(const CommentList& a, const CommentList& b);

// What the host's tags read from `comments`: per field name of theirs, the last comment of it.
CommentStore StoreOfComments(const CommentList& comments);
