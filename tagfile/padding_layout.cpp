// The padding is taken out of the chain and put back as one block, or as several in a row
// where one would pass the 24-bit length field. libFLAC's own use_padding resizes only a
// trailing PADDING block, so the length is set here and the chain written without it.
#include "tagfile/padding_layout.h"

#include <algorithm>
#include <memory>

#include "tagfile/metadata_blocks.h"

namespace {

constexpr int64_t kHeader = 4;
constexpr int64_t kLongestBlock = (int64_t{1} << 24) - 1;

// Removes every PADDING block; `taken`: the bytes they took, headers included.
bool TakePadding(FLAC::Metadata::Chain& chain, int64_t& taken) {
  taken = 0;
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (!iterator) return false;
  do {
    if (iterator->get_block_type() != FLAC__METADATA_TYPE_PADDING) continue;
    BlockPtr block(iterator->get_block());
    taken += kHeader + static_cast<int64_t>(block->get_length());
    // The iterator steps back to the block before, which the loop then passes.
    if (!iterator->delete_block(false)) return false;
  } while (iterator->next());
  return true;
}

// An iterator on the first comment block, else on the last block.
IteratorPtr AnchorOfPadding(FLAC::Metadata::Chain& chain) {
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (!iterator) return nullptr;
  while (iterator->get_block_type() != FLAC__METADATA_TYPE_VORBIS_COMMENT && iterator->next()) {
  }
  return iterator;
}

// Inserts PADDING blocks that take `total` bytes with their headers (0, or 4 and more) after
// the anchor, each within the length field, none left shorter than a header.
bool InsertPadding(FLAC::Metadata::Chain& chain, int64_t total) {
  IteratorPtr iterator = AnchorOfPadding(chain);
  if (!iterator) return false;
  while (total > 0) {
    int64_t length = total - kHeader;
    if (length > kLongestBlock) {
      length = kLongestBlock;
      if (total - (kHeader + length) < kHeader) length -= kHeader;
    }
    // Made empty and then sized: libFLAC++'s sizing constructor writes into a block whose
    // allocation may have failed.
    std::unique_ptr<FLAC::Metadata::Padding> padding(new FLAC::Metadata::Padding);
    if (!padding->is_valid()) return false;
    padding->set_length(static_cast<unsigned>(length));
    if (!iterator->insert_block_after(padding.get())) return false;
    // insert_block_after has deleted the wrapper and stands on the new block.
    static_cast<void>(padding.release());
    total -= kHeader + length;
  }
  return true;
}

}  // namespace

bool LayOutPadding(FLAC::Metadata::Chain& chain, int64_t lengthAsRead, uint32_t room, bool& fits) {
  int64_t taken = 0;
  if (!TakePadding(chain, taken)) return false;
  const int64_t left = lengthAsRead - MetadataLength(chain);
  fits = left == 0 || left >= kHeader;
  if (fits) return InsertPadding(chain, left);
  return InsertPadding(chain, kHeader + std::max<int64_t>(room, taken - kHeader));
}
