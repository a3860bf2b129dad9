#include "tagfile/cover_sync.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/image_sniff.h"
#include "tagfile/metadata_blocks.h"

namespace {

using FLAC::Metadata::Picture;
using FLAC::Metadata::Prototype;

bool SameMimeType(const Picture& picture, const std::string& mimeType) {
  const char* stored = picture.get_mime_type();
  return std::strcmp(stored != nullptr ? stored : "", mimeType.c_str()) == 0;
}

bool MatchesCover(const Picture& picture, const CoverBytes& cover, const ImageInfo& info) {
  return SameBytes(picture.get_data(), picture.get_data_length(), cover.coverData.get(),
                   cover.coverSize) &&
         SameMimeType(picture, info.mimeType) && picture.get_width() == info.width &&
         picture.get_height() == info.height && picture.get_depth() == info.depth &&
         picture.get_colors() == info.colors;
}

// The host did not change bytes whose format we cannot read: keep whatever MIME type and
// dimensions another program stored for them instead of blanking them.
bool KeepsForeignDescription(const Picture& picture, const CoverBytes& cover,
                             const ImageInfo& info) {
  return info.mimeType.empty() && SameBytes(picture.get_data(), picture.get_data_length(),
                                            cover.coverData.get(), cover.coverSize);
}

// The old bytes go at the promise, so that the old and the new picture are never both held
// (for a large cover that is most of what a commit needs).
void WriteCover(Picture& picture, const CoverBytes& cover, const ImageInfo& info,
                PictureLoans& loans) {
  loans.Promise(picture, cover);
  // A failed copy of the short MIME text keeps the old one; the next commit sees the mismatch.
  picture.set_mime_type(info.mimeType.c_str());
  picture.set_width(info.width);
  picture.set_height(info.height);
  picture.set_depth(info.depth);
  picture.set_colors(info.colors);
}

// Bytes still unread are told apart by size and checksum; only those that may be the same are
// read, to be compared byte for byte. False when they could not be read.
bool CompareDeferred(const Picture& picture, const CoverBytes& cover, DeferredPictureData& deferred,
                     bool& differs) {
  uint64_t checksum = 0;
  if (!deferred.Unread(picture, checksum)) return true;
  differs = picture.get_data_length() != cover.coverSize ||
            checksum != CoverChecksum(cover.coverData.get(), cover.coverSize);
  return differs || deferred.Fill(picture);
}

std::unique_ptr<Picture> NewPicture() {
  std::unique_ptr<Picture> picture(new (std::nothrow) Picture());
  if (!picture || !picture->is_valid()) return nullptr;
  return picture;
}

// The picture takes the edit's facts and bytes; the old bytes go first, as for the cover.
bool WritePicture(Picture& picture, const PictureOp& op, PictureLoans& loans) {
  loans.Promise(picture, *op.bytes);
  picture.set_type(static_cast<::FLAC__StreamMetadata_Picture_Type>(op.facts.type));
  if (!picture.set_mime_type(op.facts.mimeType.c_str())) return false;
  if (!op.keepDescription &&
      !picture.set_description(reinterpret_cast<const FLAC__byte*>(op.facts.description.c_str()))) {
    return false;
  }
  picture.set_width(op.facts.width);
  picture.set_height(op.facts.height);
  picture.set_depth(op.facts.depth);
  picture.set_colors(op.facts.colors);
  return true;
}

bool ApplyPictureSet(FLAC::Metadata::Chain& chain, const PictureOp& op, bool& changed,
                     PictureLoans& loans) {
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (!iterator) return false;
  do {
    if (iterator->get_block_type() != FLAC__METADATA_TYPE_PICTURE) continue;
    BlockPtr block(iterator->get_block());
    auto* picture = As<Picture>(block);
    if (picture == nullptr || FactsOf(*picture).type != op.facts.type) continue;
    PictureFacts wanted = op.facts;
    if (op.keepDescription) wanted.description = FactsOf(*picture).description;
    // A block an earlier edit of this commit wrote is written again.
    const bool same = loans.PromisedTo(*picture) == nullptr &&
                      SamePicture(wanted, picture->get_data(), picture->get_data_length(),
                                  FactsOf(*picture), *op.bytes);
    if (same) return true;
    changed = true;
    return WritePicture(*picture, op, loans);
  } while (iterator->next());
  std::unique_ptr<Picture> fresh = NewPicture();
  if (!fresh || !WritePicture(*fresh, op, loans)) return false;
  BlockPtr appended(std::move(fresh));
  if (!AppendMetadataBlock(chain, appended)) return false;
  changed = true;
  return true;
}

// A picture an earlier edit wrote is known by the bytes promised to it.
bool IsRemovedBy(const Picture& picture, const PictureOp& op, const PictureLoans& loans) {
  const PictureFacts facts = FactsOf(picture);
  if (op.kind == PictureOpKind::kRemoveType) return facts.type == op.facts.type;
  if (const CoverBytes* promised = loans.PromisedTo(picture)) {
    return IsNamedBy(op, facts, promised->coverData.get(), promised->coverSize);
  }
  return IsNamedBy(op, facts, picture.get_data(), picture.get_data_length());
}

bool ApplyPictureRemoval(FLAC::Metadata::Chain& chain, const PictureOp& op, bool& changed,
                         const PictureLoans& loans) {
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (!iterator) return false;
  do {
    if (iterator->get_block_type() != FLAC__METADATA_TYPE_PICTURE) continue;
    BlockPtr block(iterator->get_block());
    const auto* picture = As<Picture>(block);
    if (picture == nullptr || !IsRemovedBy(*picture, op, loans)) continue;
    // Padding of the same length in the same place.
    if (!iterator->delete_block(true)) return false;
    changed = true;
    if (op.kind == PictureOpKind::kRemoveOne) return true;
  } while (iterator->next());
  return true;
}

}  // namespace

namespace {

::FLAC__StreamMetadata* Raw(const FLAC::Metadata::Prototype& block) {
  return const_cast<::FLAC__StreamMetadata*>(static_cast<const ::FLAC__StreamMetadata*>(block));
}

}  // namespace

void PictureLoans::Promise(Picture& picture, const CoverBytes& bytes) {
  loans_.push_back(Loan{Raw(picture), &bytes, nullptr});
  CoverBytes old;
  TakePictureData(picture, old);
}

const CoverBytes* PictureLoans::PromisedTo(const Picture& picture) const {
  // The latest promise counts: a block made after another was deleted may have its address.
  const ::FLAC__StreamMetadata* block = Raw(picture);
  for (auto loan = loans_.rbegin(); loan != loans_.rend(); ++loan) {
    if (loan->block == block) return loan->bytes;
  }
  return nullptr;
}

void PictureLoans::LendAll(FLAC::Metadata::Chain& chain) {
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (!iterator || loans_.empty()) return;
  do {
    if (iterator->get_block_type() != FLAC__METADATA_TYPE_PICTURE) continue;
    BlockPtr block(iterator->get_block());
    ::FLAC__StreamMetadata* raw = Raw(*block);
    for (auto loan = loans_.rbegin(); loan != loans_.rend(); ++loan) {
      if (loan->block != raw) continue;
      // Without a copy, libFLAC's call cannot fail; the block's own bytes went at the promise.
      FLAC__metadata_object_picture_set_data(raw, loan->bytes->coverData.get(),
                                             loan->bytes->coverSize, false);
      loan->lentTo = raw;
      break;
    }
  } while (iterator->next());
}

void PictureLoans::ReturnAll() noexcept {
  for (Loan& loan : loans_) {
    if (loan.lentTo == nullptr) continue;
    ::FLAC__StreamMetadata_Picture& picture = loan.lentTo->data.picture;
    loan.lentTo->length -= picture.data_length;
    picture.data = nullptr;
    picture.data_length = 0;
  }
  loans_.clear();
}

bool RemoveFrontCovers(FLAC::Metadata::Chain& chain, bool* walked) {
  bool any = false;
  while (RemoveFrontCover(chain, walked)) any = true;
  return any;
}

bool ApplyPictureOps(FLAC::Metadata::Chain& chain, const std::vector<PictureOp>& ops, bool& changed,
                     PictureLoans& loans) {
  for (const PictureOp& op : ops) {
    const bool applied = op.kind == PictureOpKind::kSet
                             ? ApplyPictureSet(chain, op, changed, loans)
                             : ApplyPictureRemoval(chain, op, changed, loans);
    if (!applied) return false;
  }
  return true;
}

bool SameBytes(const void* a, uint32_t aCount, const void* b, uint32_t bCount) {
  if (aCount != bCount || a == nullptr || b == nullptr) return false;
  return std::memcmp(a, b, aCount) == 0;
}

bool RemoveFrontCover(FLAC::Metadata::Chain& chain, bool* walked) {
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (walked != nullptr) *walked = iterator != nullptr;
  if (!iterator) return false;
  do {
    if (iterator->get_block_type() != FLAC__METADATA_TYPE_PICTURE) continue;
    std::unique_ptr<Prototype> block(iterator->get_block());
    if (IsFrontCover(block.get()) && iterator->is_valid()) {
      // Padding of the same length in the same place; the wrapper only refers to the block.
      return iterator->delete_block(true);
    }
  } while (iterator->next());
  return false;
}

bool SyncCoverBlock(FLAC::Metadata::Chain& chain, const CoverBytes& cover, bool& changed,
                    PictureLoans& loans, DeferredPictureData& deferred) {
  // The host's cover was refused when it was set unless it sniffed cleanly: these are its bytes.
  ImageInfo info;
  if (!cover.Held() || !SniffImage(cover.coverData.get(), cover.coverSize, info)) return false;

  bool walked = false;
  BlockPtr found = FindMetadataBlock(chain, FLAC__METADATA_TYPE_PICTURE, &walked);
  // Without a search a new block could double a front cover the chain already has.
  if (!walked) return false;
  std::unique_ptr<Picture> fresh;
  Picture* picture = As<Picture>(found);
  if (picture == nullptr) {
    fresh = NewPicture();
    if (!fresh) return false;
    picture = fresh.get();
    picture->set_type(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER);
  }
  bool differs = false;
  if (!fresh && !CompareDeferred(*picture, cover, deferred, differs)) return false;
  if (!differs &&
      (MatchesCover(*picture, cover, info) || KeepsForeignDescription(*picture, cover, info))) {
    return true;
  }
  WriteCover(*picture, cover, info, loans);
  if (fresh) {
    BlockPtr appended(std::move(fresh));
    if (!AppendMetadataBlock(chain, appended)) return false;
  }
  changed = true;
  return true;
}
