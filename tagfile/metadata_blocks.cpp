// Every walk uses a fresh iterator over the chain; libFLAC++ hands out a new wrapper object
// for every get_block, which the caller then owns.
#include "tagfile/metadata_blocks.h"

#include <cstring>
#include <new>

IteratorPtr IteratorAtFirstBlock(FLAC::Metadata::Chain& chain) {
  if (!chain.is_valid()) return nullptr;
  IteratorPtr iterator(new FLAC::Metadata::Iterator);
  // Its libFLAC iterator could not be allocated: that says nothing about the chain.
  if (!iterator->is_valid()) throw std::bad_alloc();
  iterator->init(chain);
  return iterator;
}

namespace {

// Files carry any 32-bit picture type; read as libFLAC's enum, one past its last value would be
// undefined, so the field is taken as the number it is.
uint32_t PictureTypeOf(const FLAC::Metadata::Picture& picture) {
  const auto& held = static_cast<const ::FLAC__StreamMetadata*>(picture)->data.picture;
  uint32_t type = 0;
  static_assert(sizeof held.type == sizeof type, "a 32-bit picture type");
  std::memcpy(&type, &held.type, sizeof type);
  return type;
}

std::string HeldText(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

bool IsFrontCover(const FLAC::Metadata::Prototype* block) {
  const auto* picture = dynamic_cast<const FLAC::Metadata::Picture*>(block);
  if (picture == nullptr) return false;
  return PictureTypeOf(*picture) == FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
}

PictureFacts FactsOf(const FLAC::Metadata::Picture& picture) {
  const auto& held = static_cast<const ::FLAC__StreamMetadata*>(picture)->data.picture;
  PictureFacts facts;
  facts.type = PictureTypeOf(picture);
  facts.mimeType = HeldText(held.mime_type);
  facts.description = HeldText(reinterpret_cast<const char*>(held.description));
  facts.width = held.width;
  facts.height = held.height;
  facts.depth = held.depth;
  facts.colors = held.colors;
  return facts;
}

BlockPtr FindMetadataBlock(FLAC::Metadata::Chain& chain, FLAC__MetadataType type, bool* walked) {
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (walked != nullptr) *walked = iterator != nullptr;
  if (!iterator) return nullptr;
  do {
    BlockPtr block(iterator->get_block());
    if (iterator->get_block_type() != type) continue;
    if (type != FLAC__METADATA_TYPE_PICTURE || IsFrontCover(block.get())) return block;
  } while (iterator->next());
  return nullptr;
}

bool AppendMetadataBlock(FLAC::Metadata::Chain& chain, BlockPtr& block) {
  if (!block) return false;
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (!iterator) return false;
  while (iterator->next()) {
  }
  if (!iterator->is_valid() || !iterator->insert_block_after(block.get())) return false;
  // insert_block_after has deleted the wrapper; the chain now owns the block's data.
  static_cast<void>(block.release());
  return true;
}

int64_t MetadataLength(FLAC::Metadata::Chain& chain) {
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  int64_t length = 0;
  if (!iterator) return length;
  do {
    BlockPtr block(iterator->get_block());
    length += 4 + static_cast<int64_t>(block->get_length());
  } while (iterator->next());
  return length;
}

void TakePictureData(FLAC::Metadata::Picture& picture, CoverBytes& cover) {
  // libFLAC++ offers the data only to copy; its block is libFLAC's own, whose data libFLAC
  // allocated with malloc and frees with free, as the cover buffer does.
  auto* block =
      const_cast<::FLAC__StreamMetadata*>(static_cast<const ::FLAC__StreamMetadata*>(picture));
  ::FLAC__StreamMetadata_Picture& data = block->data.picture;
  if (data.data == nullptr) {
    CopyCover(cover, nullptr, 0);
    return;
  }
  cover.coverData = AdoptMallocBuffer(data.data);
  cover.coverSize = data.data_length;
  // The block stays one libFLAC can measure and write: a picture without data.
  block->length -= data.data_length;
  data.data = nullptr;
  data.data_length = 0;
}
