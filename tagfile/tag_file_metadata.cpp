// The full-access interface's reads and edits. Every edit is checked first, tried on a copy of
// what reads answer from, and recorded only when it changes something; the record and the
// views it gives are then taken over together.
#include <FLAC/format.h>

#include <cstring>
#include <memory>
#include <utility>

#include "core/image_sniff.h"
#include "core/tag_table.h"
#include "core/unicode.h"
#include "tagfile/tag_file.h"

namespace {

constexpr uint32_t kFrontCover = 3;
constexpr uint32_t kLastPictureType = 20;

// Text libFLAC would refuse at commit (it also refuses U+FFFE and U+FFFF) is refused now,
// while the host can still hear of it.
bool IsAcceptedValue(const std::string& value) {
  return value.size() <= kLargestValueSize && IsValidUtf8(value) &&
         FLAC__format_vorbiscomment_entry_value_is_legal(
             reinterpret_cast<const FLAC__byte*>(value.data()),
             static_cast<uint32_t>(value.size()));
}

bool IsAcceptedComment(const CommentOp& op) {
  if (op.kind == CommentOpKind::kRemoveAll) return true;
  if (!IsWritableFieldName(op.name)) return false;
  if (op.kind == CommentOpKind::kAdd && op.values.size() != 1) return false;
  for (const std::string& value : op.values) {
    if (!IsAcceptedValue(value)) return false;
  }
  return true;
}

// A MIME type is printable ASCII, as the format asks.
bool IsAcceptedMimeType(const std::string& mimeType) {
  for (const char c : mimeType) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void FillFromImage(PictureFacts& facts, const ImageInfo& info) {
  if (facts.mimeType.empty()) facts.mimeType = info.mimeType;
  facts.width = info.width;
  facts.height = info.height;
  facts.depth = info.depth;
  facts.colors = info.colors;
}

// The host's front cover as a picture edit, with the facts of the image in `data`: the replaced
// picture's description stays.
PictureOp FrontCoverOp(const void* data, uint32_t size, std::shared_ptr<CoverBytes> bytes) {
  PictureOp op;
  op.kind = PictureOpKind::kSet;
  op.facts.type = kFrontCover;
  ImageInfo info;
  if (SniffImage(static_cast<const uint8_t*>(data), size, info)) FillFromImage(op.facts, info);
  op.bytes = std::move(bytes);
  op.keepDescription = true;
  return op;
}

PictureOp RemovalOfType(uint32_t type) {
  PictureOp op;
  op.kind = PictureOpKind::kRemoveType;
  op.facts.type = type;
  return op;
}

}  // namespace

TagResult TagFile::CheckReadable() const {
  lastFailure_ = Failure();
  if (openTried_ && !fileOpen_) return Refuse(TagResultNoValue, TagReasonNoFileOpen);
  return TagResultOk;
}

void TagFile::TakeCommentEdits(EditRecord edits) {
  CommentList all = loadedComments_;
  CommentListSequence sequence(all);
  for (const CommentOp& op : edits.CommentOps()) ApplyCommentOp(sequence, op);
  for (const auto& [name, edit] : edits.FieldEdits()) {
    if (edit.value) {
      ApplyCommentOp(sequence, CommentOp{CommentOpKind::kSet, name, {*edit.value}});
    } else {
      ApplyCommentOp(sequence, CommentOp{CommentOpKind::kRemove, name, {}});
    }
  }
  // Back where the file was: nothing is left to write, and another program's changes made
  // meanwhile are not undone by a commit.
  if (!edits.CommentOps().empty() && SameComments(all, loadedComments_)) {
    edits.ForgetCommentEdits();
  }
  CommentStore store = StoreOfComments(all);
  edits_ = std::move(edits);
  allComments_ = std::move(all);
  currentIsLoaded_ = false;
  comments_ = std::move(store);
}

TagResult TagFile::EditComments(CommentOp op) {
  lastFailure_ = Failure();
  if (openTried_ && !fileOpen_) return Refuse(TagResultFailed, TagReasonNoFileOpen);
  if (!IsAcceptedComment(op)) return Refuse(TagResultUnsupported, TagReasonValueNotAllowed);
  CommentList tried = AllComments();
  CommentListSequence sequence(tried);
  ApplyCommentOp(sequence, op);
  if (SameComments(tried, AllComments())) {
    const bool removal = op.kind == CommentOpKind::kRemove;
    return removal ? Refuse(TagResultNoValue, TagReasonNoValue) : TagResultOk;
  }
  EditRecord edits = edits_;
  edits.AddCommentOp(std::move(op));
  TakeCommentEdits(std::move(edits));
  return TagResultOk;
}

PictureList TagFile::PicturesWith(const std::vector<PictureOp>& ops, CoverEdit cover,
                                  const void* coverData, uint32_t coverSize) {
  PictureList pictures = loadedPictures_;
  for (const PictureOp& op : ops) ApplyPictureOp(pictures, op);
  switch (cover) {
    case CoverEdit::kSet: {
      // The facts are the bytes' that the host cover will hold.
      ApplyPictureOp(pictures, FrontCoverOp(coverData, coverSize, BorrowedBytes(hostCover_)));
      break;
    }
    case CoverEdit::kCleared:
      ApplyPictureOp(pictures, RemovalOfType(kFrontCover));
      break;
    case CoverEdit::kNone:
      break;
  }
  return pictures;
}

void TagFile::RefreshPictures() {
  pictures_ =
      PicturesWith(pictureOps_, edits_.Cover(), hostCover_.coverData.get(), hostCover_.coverSize);
}

TagResult TagFile::EditPictures(PictureOp op) {
  PictureList tried = pictures_;
  if (!ApplyPictureOp(tried, op)) return Refuse(TagResultNoValue, TagReasonNoValue);
  // A picture given back as it is changes nothing, and the file is not written for it.
  if (SamePictures(tried, pictures_)) return TagResultOk;
  // Everything is built aside; what follows the last allocation cannot fail.
  std::vector<PictureOp> ops = pictureOps_;
  std::shared_ptr<CoverBytes> coverBytes;
  switch (edits_.Cover()) {
    case CoverEdit::kSet:
      // The host's cover edit waiting beside the picture edits becomes the first of them.
      coverBytes = std::make_shared<CoverBytes>();
      ops.push_back(FrontCoverOp(hostCover_.coverData.get(), hostCover_.coverSize, coverBytes));
      break;
    case CoverEdit::kCleared:
      ops.push_back(RemovalOfType(kFrontCover));
      break;
    case CoverEdit::kNone:
      break;
  }
  ops.push_back(std::move(op));
  // The host's cover is in its op before the list is worked out, so that an edit naming that
  // picture finds its bytes; it goes back if the list cannot be made.
  if (coverBytes) *coverBytes = std::move(hostCover_);
  PictureList pictures;
  try {
    pictures = PicturesWith(ops, CoverEdit::kNone, nullptr, 0);
  } catch (...) {
    if (coverBytes) hostCover_ = std::move(*coverBytes);
    throw;
  }
  edits_.SetCover(CoverEdit::kNone);
  pictureOps_ = std::move(ops);
  pictures_ = std::move(pictures);
  return TagResultOk;
}

TagResult TagFile::SetPicture(PictureFacts facts, const void* data, uint32_t size) {
  lastFailure_ = Failure();
  if (openTried_ && !fileOpen_) return Refuse(TagResultFailed, TagReasonNoFileOpen);
  ImageInfo info;
  if (facts.type > kLastPictureType || data == nullptr || size == 0 || size > kLargestValueSize ||
      !IsAcceptedMimeType(facts.mimeType) || !IsAcceptedValue(facts.description) ||
      !SniffImage(static_cast<const uint8_t*>(data), size, info)) {
    return Refuse(TagResultUnsupported, TagReasonValueNotAllowed);
  }
  FillFromImage(facts, info);
  PictureOp op;
  op.kind = PictureOpKind::kSet;
  op.facts = std::move(facts);
  op.bytes = std::make_shared<CoverBytes>();
  CopyCover(*op.bytes, data, size);
  return EditPictures(std::move(op));
}

TagResult TagFile::RemovePictureAt(uint32_t index) {
  lastFailure_ = Failure();
  if (openTried_ && !fileOpen_) return Refuse(TagResultFailed, TagReasonNoFileOpen);
  if (index >= pictures_.size()) return Refuse(TagResultNoValue, TagReasonNoValue);
  return EditPictures(RemovalOf(pictures_[index]));
}

TagResult TagFile::RemovePicturesOf(uint32_t type) {
  lastFailure_ = Failure();
  if (openTried_ && !fileOpen_) return Refuse(TagResultFailed, TagReasonNoFileOpen);
  return EditPictures(RemovalOfType(type));
}

TagResult TagFile::SetCoverAsPictureEdit(const void* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) {
    if (FirstOfType(pictures_, kFrontCover) == pictures_.size()) return TagResultOk;
    return EditPictures(RemovalOfType(kFrontCover));
  }
  if (size > kLargestValueSize) return Refuse(TagResultUnsupported, TagReasonValueNotAllowed);
  ImageInfo info;
  if (!SniffImage(static_cast<const uint8_t*>(buffer), size, info)) {
    return Refuse(TagResultUnsupported, TagReasonValueNotAllowed);
  }
  auto bytes = std::make_shared<CoverBytes>();
  CopyCover(*bytes, buffer, size);
  return EditPictures(FrontCoverOp(buffer, size, bytes));
}
