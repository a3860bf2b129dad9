/*
 * Compares pictures and applies edits to a list of them in file order. An edit that removes one
 * picture carries no bytes: RemovalOf records its facts, size and checksum, and ApplyPictureOp
 * finds the picture again through IsNamedBy. A set edit puts its own bytes handle into the list,
 * so it must carry one, since the comparisons and removals dereference an entry's bytes unchecked.
 */
#include "cover/picture_list.h"

#include <cstring>

namespace {

bool SameFacts(const PictureFacts& a, const PictureFacts& b) {
  return a.type == b.type && a.mimeType == b.mimeType && a.description == b.description &&
         a.width == b.width && a.height == b.height && a.depth == b.depth && a.colors == b.colors;
}

}  // namespace

std::shared_ptr<CoverBytes> BorrowedBytes(CoverBytes& bytes) {
  // The aliasing form with no owner: the handle counts nothing and frees nothing.
  return std::shared_ptr<CoverBytes>(std::shared_ptr<CoverBytes>(), &bytes);
}

PictureOp RemovalOf(const PictureEntry& entry) {
  PictureOp op;
  op.kind = PictureOpKind::kRemoveOne;
  op.facts = entry.facts;
  op.size = entry.bytes->coverSize;
  op.checksum = CoverChecksum(entry.bytes->coverData.get(), entry.bytes->coverSize);
  return op;
}

bool IsNamedBy(const PictureOp& removal, const PictureFacts& facts, const void* data,
               uint32_t size) {
  // The cheap comparisons come first, so the bytes are hashed only when facts and size already
  // agree.
  return SameFacts(removal.facts, facts) && size == removal.size &&
         CoverChecksum(data, size) == removal.checksum;
}

bool SamePicture(const PictureFacts& facts, const void* data, uint32_t size,
                 const PictureFacts& otherFacts, const CoverBytes& otherBytes) {
  if (!SameFacts(facts, otherFacts) || size != otherBytes.coverSize) return false;
  // Two empty pictures match whatever their pointers; a null pointer with a non-zero size matches
  // nothing and never reaches memcmp.
  return size == 0 || (data != nullptr && otherBytes.coverData != nullptr &&
                       std::memcmp(data, otherBytes.coverData.get(), size) == 0);
}

bool SamePictures(const PictureList& a, const PictureList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const CoverBytes& bytes = *a[i].bytes;
    if (!SamePicture(a[i].facts, bytes.coverData.get(), bytes.coverSize, b[i].facts, *b[i].bytes)) {
      return false;
    }
  }
  return true;
}

size_t FirstOfType(const PictureList& pictures, uint32_t type) {
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].facts.type == type) return i;
  }
  return pictures.size();
}

bool ApplyPictureOp(PictureList& pictures, const PictureOp& op) {
  switch (op.kind) {
    case PictureOpKind::kSet: {
      const size_t at = FirstOfType(pictures, op.facts.type);
      PictureEntry entry{op.facts, op.bytes};
      if (at == pictures.size()) {
        pictures.push_back(std::move(entry));
        return true;
      }
      // Must precede the assignment below, which overwrites the old description. An appended
      // picture keeps the op's own.
      if (op.keepDescription) entry.facts.description = pictures[at].facts.description;
      pictures[at] = std::move(entry);
      return true;
    }
    case PictureOpKind::kRemoveOne:
      for (size_t i = 0; i < pictures.size(); ++i) {
        const CoverBytes& bytes = *pictures[i].bytes;
        if (IsNamedBy(op, pictures[i].facts, bytes.coverData.get(), bytes.coverSize)) {
          // Of several identical pictures only the first goes.
          pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(i));
          return true;
        }
      }
      return false;
    case PictureOpKind::kRemoveType: {
      const size_t before = pictures.size();
      for (size_t i = 0; i < pictures.size();) {
        // After an erase the next picture moves into slot i, so i stays. Removing type 3 from
        // types 3, 3, 4 erases twice at i = 0, then steps past the 4.
        if (pictures[i].facts.type == op.facts.type) {
          pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
      return pictures.size() != before;
    }
  }
  return false;
}
