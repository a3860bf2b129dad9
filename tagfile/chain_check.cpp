// The lengths are those that libFLAC's writer produces for each block type, computed from the
// block's contents as libFLAC holds them.
#include "tagfile/chain_check.h"

#include <cstring>
#include <memory>

#include "tagfile/metadata_blocks.h"

namespace {

uint64_t VorbisCommentLength(const FLAC__StreamMetadata_VorbisComment& block) {
  uint64_t length = 4 + uint64_t{block.vendor_string.length} + 4;
  for (uint32_t i = 0; i < block.num_comments; ++i)
    length += 4 + uint64_t{block.comments[i].length};
  return length;
}

uint64_t PictureLength(const FLAC__StreamMetadata_Picture& block) {
  // The writer measures both texts up to their first NUL.
  const size_t mime = block.mime_type ? std::strlen(block.mime_type) : 0;
  const size_t description =
      block.description ? std::strlen(reinterpret_cast<const char*>(block.description)) : 0;
  return 32 + uint64_t{mime} + description + block.data_length;
}

uint64_t CueSheetLength(const FLAC__StreamMetadata_CueSheet& block) {
  // Catalogue number, lead-in, flags with reserved bits, track count; then per track its
  // fixed fields and 12 bytes per index.
  uint64_t length = 128 + 8 + 259 + 1;
  for (uint32_t i = 0; i < block.num_tracks; ++i) {
    length += 36 + 12 * uint64_t{block.tracks[i].num_indices};
  }
  return length;
}

// What the writer emits for the block, or the declared length for types it copies as they are.
uint64_t ContentLength(const FLAC__StreamMetadata& block) {
  switch (block.type) {
    case FLAC__METADATA_TYPE_STREAMINFO:
      return FLAC__STREAM_METADATA_STREAMINFO_LENGTH;
    case FLAC__METADATA_TYPE_SEEKTABLE:
      return uint64_t{block.data.seek_table.num_points} * FLAC__STREAM_METADATA_SEEKPOINT_LENGTH;
    case FLAC__METADATA_TYPE_VORBIS_COMMENT:
      return VorbisCommentLength(block.data.vorbis_comment);
    case FLAC__METADATA_TYPE_CUESHEET:
      return CueSheetLength(block.data.cue_sheet);
    case FLAC__METADATA_TYPE_PICTURE:
      return PictureLength(block.data.picture);
    default:
      return block.length;
  }
}

}  // namespace

bool BlocksWriteAsDeclared(FLAC::Metadata::Chain& chain) {
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  if (!iterator) return false;
  do {
    BlockPtr block(iterator->get_block());
    if (!block || !block->is_valid()) return false;
    const ::FLAC__StreamMetadata& raw = *static_cast<const ::FLAC__StreamMetadata*>(*block);
    if (ContentLength(raw) != raw.length) return false;
  } while (iterator->next());
  return true;
}

bool MetadataEndsInFile(FLAC::Metadata::Chain& chain, int64_t metadataEnd, int64_t fileSize) {
  if (metadataEnd <= 0 || fileSize < 0 || metadataEnd > fileSize) return false;
  if (metadataEnd < fileSize) return true;
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_STREAMINFO);
  const auto* info = As<FLAC::Metadata::StreamInfo>(block);
  return info != nullptr && info->get_total_samples() == 0;
}
