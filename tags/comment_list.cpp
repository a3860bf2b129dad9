/*
 * Works on comment lists in memory: vets names, replays edits on a copy, and compares or condenses
 * the result.
 */
#include "tags/comment_list.h"

bool IsWritableFieldName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // '~' (0x7E) is refused too, as is every byte of a non-ASCII UTF-8 character.
    if (byte < 0x20 || byte > 0x7D || byte == '=') return false;
  }
  return true;
}

CommentList AppliedCommentOps(const CommentList& loaded, const std::vector<CommentOp>& ops) {
  CommentList list = loaded;
  CommentListSequence sequence(list);
  // The result can be ignored because every CommentListSequence edit returns true.
  for (const CommentOp& op : ops) ApplyCommentOp(sequence, op);
  return list;
}

bool SameComments(const CommentList& a, const CommentList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Order and letter case count, so "Title" against "TITLE" is a difference.
    if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
  }
  return true;
}

CommentStore StoreOfComments(const CommentList& comments) {
  CommentStore store;
  // Names without a slot are dropped here.
  for (const Comment& comment : comments) store.PutComment(comment.name, comment.value);
  return store;
}
