// Loading reads the whole metadata chain once and copies out what the host can ask for; the
// chain and the stream never outlive the call. Reads and writes of values work on that copy.
#include "tagfile/tag_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/files.h"
#include "tagfile/metadata_blocks.h"
#include "tagfile/stdio_callbacks.h"
#include "tags/comment_entry.h"
#include "tags/tag_ids.h"
#include "tags/tag_values.h"

namespace {

using ChainPtr = std::unique_ptr<FLAC::Metadata::Chain>;

}  // namespace

bool TagFile::Open(const Utf16Char* newPath) {
  path = newPath ? Utf16String(newPath) : Utf16String();
  comments.Clear();
  ReleaseCover(cover);
  durationMs = 0;
  // Until the chain has been read, the file's front cover is unknown.
  coverKnown = false;

  FileStream stream(OpenFileStream(path.c_str(), "rb"));
  if (!stream) return true;
  ChainPtr chain(new (std::nothrow) FLAC::Metadata::Chain);
  if (!chain || !chain->is_valid()) return true;
  if (!chain->read(stream.get(), ReadCallbackSet(), false)) {
    // Querying the status also resets it inside libFLAC; the value itself is of no use here.
    static_cast<void>(chain->status());
    return true;
  }
  LoadComments(*chain);
  coverKnown = LoadCover(*chain);
  LoadDuration(*chain);
  return true;
}

void TagFile::LoadComments(FLAC::Metadata::Chain& chain) {
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  const auto* vorbis = As<FLAC::Metadata::VorbisComment>(block);
  if (vorbis == nullptr || !vorbis->is_valid()) return;
  const uint32_t count = vorbis->get_num_comments();
  for (uint32_t i = 0; i < count; ++i) {
    const FLAC::Metadata::VorbisComment::Entry entry = vorbis->get_comment(i);
    // A comment libFLAC does not accept has neither name nor value: it is passed over.
    if (!IsLegalComment(entry)) continue;
    std::string name = CommentName(entry);
    UpperCaseFieldName(name);
    comments.Put(name, CommentValue(entry));
  }
}

bool TagFile::LoadCover(FLAC::Metadata::Chain& chain) {
  bool walked = false;
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_PICTURE, &walked);
  // A chain that could not be searched may hold a cover all the same.
  if (!block) return walked;
  const auto* picture = As<FLAC::Metadata::Picture>(block);
  if (picture == nullptr || !picture->is_valid()) return false;
  return CopyCover(cover, picture->get_data(), picture->get_data_length());
}

void TagFile::LoadDuration(FLAC::Metadata::Chain& chain) {
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_STREAMINFO);
  const auto* info = As<FLAC::Metadata::StreamInfo>(block);
  if (info == nullptr || info->get_sample_rate() == 0) return;
  // Total samples has 36 bits, so the product stays well inside 64 bits. A duration beyond
  // 32 bits is held at the largest value rather than wrapped to a short one.
  const uint64_t ms = info->get_total_samples() * 1000u / info->get_sample_rate();
  durationMs = static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

TagResult TagFile::GetTag(TagId id, TagValueKind* kind, void* buffer, uint32_t* size) const {
  if (id == TagIdCover) return GetCover(cover, buffer, size);
  const std::string name = FieldNameForTag(id);
  if (name.empty() || id > kLastValueTag) return TagResultNotHandled;
  switch (ClassOfTag(id)) {
    case TagClass::Duration:
      if (buffer != nullptr && size != nullptr && *size >= sizeof durationMs) {
        std::memcpy(buffer, &durationMs, sizeof durationMs);
      }
      if (kind != nullptr) *kind = TagValueKindInteger;
      if (size != nullptr) *size = sizeof durationMs;
      return TagResultOk;
    case TagClass::Integer:
      return ReadIntegerValue(comments, name, kind, buffer, size);
    case TagClass::Text:
      return ReadTextValue(comments, name, kind, buffer, size);
    default:
      return TagResultNotHandled;
  }
}

TagResult TagFile::SetTag(TagId id, TagValueKind kind, const void* buffer, uint32_t size) {
  if (id == TagIdCover) {
    const TagResult result = SetCover(cover, buffer, size);
    // The host has now said what the cover is, whatever the file held; but bytes that could
    // not be copied must not turn into a removal of the file's cover at the next commit.
    coverKnown = cover.Held() || buffer == nullptr || size == 0;
    dirty = true;
    return result;
  }
  const std::string name = FieldNameForTag(id);
  if (name.empty()) return TagResultUnsupported;
  if (buffer == nullptr || size == 0) {
    if (!comments.Remove(name)) return TagResultNoValue;
    dirty = true;
    return TagResultOk;
  }
  if (id > kLastValueTag) return TagResultNotHandled;
  switch (ClassOfTag(id)) {
    case TagClass::Text:
      if (kind != TagValueKindText) return TagResultWrongKind;
      comments.Put(name, ToUtf8(buffer, size));
      dirty = true;
      return TagResultOk;
    case TagClass::Integer:
      if (kind != TagValueKindInteger || size < 4) return TagResultUnsupported;
      comments.Put(name, IntegerValueText(buffer, size));
      dirty = true;
      return TagResultOk;
    default:
      return TagResultNotHandled;
  }
}
