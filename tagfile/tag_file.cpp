// Loading reads the whole metadata chain once and copies out what the host can ask for; the
// chain and the stream never outlive the call. Reads and writes of values work on that copy,
// and every write is recorded against what the file held when it was loaded.
#include "tagfile/tag_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/image_sniff.h"
#include "core/tag_table.h"
#include "tagfile/comment_entry.h"
#include "tagfile/cover_sync.h"
#include "tagfile/io_callbacks.h"
#include "tagfile/journal.h"
#include "tagfile/metadata_blocks.h"
#include "tags/tag_values.h"

namespace {

// A file that is not FLAC loads as empty. libFLAC reports a block type it has no object for,
// and sizes no allocation can meet, as a shortage of memory: a second read tells those from a
// passing shortage, which the first read would otherwise pass off as an empty file. Gives the
// last read's status, OK once the chain is read.
FLAC__Metadata_ChainStatus ReadChainForLoad(FLAC::Metadata::Chain& chain, FileHandle& source) {
  FLAC__Metadata_ChainStatus status = FLAC__METADATA_CHAIN_STATUS_OK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!chain.is_valid()) throw std::bad_alloc();
    // Each read starts from the file's first byte.
    if (chain.read(&source, ReadCallbackSet(), false)) return FLAC__METADATA_CHAIN_STATUS_OK;
    // Querying the status also resets it inside libFLAC, so it is asked once.
    status = chain.status();
    if (status != FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR) return status;
  }
  return status;
}

}  // namespace

bool TagFile::Open(const Utf16Char* newPath) {
  // What the host changed belonged to the previous file. All of it goes before anything that
  // can fail, so that a load cut short never leaves the previous file's path to be written.
  path_.clear();
  edits_.Clear();
  comments_.Clear();
  ReleaseCover(loadedCover_);
  loadedCoverLetGo_ = false;
  ReleaseCover(hostCover_);
  durationMs_ = 0;
  lastChainStatus_ = FLAC__METADATA_CHAIN_STATUS_OK;
  if (newPath != nullptr) path_ = newPath;

  if (path_.empty()) return true;
  std::unique_ptr<FileHandle> source = files_.Open(path_, OpenMode::kRead);
  if (!source) return true;
  const LockResult locked = LockForLoading(*source);
  if (locked == LockResult::kBusy) return false;
  if (locked != LockResult::kLocked) return true;
  FLAC::Metadata::Chain chain;
  lastChainStatus_ = ReadChainForLoad(chain, *source);
  if (lastChainStatus_ != FLAC__METADATA_CHAIN_STATUS_OK) return true;
  LoadComments(chain);
  LoadCover(chain);
  LoadDuration(chain);
  return true;
}

LockResult TagFile::LockForLoading(FileHandle& source) {
  if (!files_.Exists(JournalPath(path_))) return source.Lock(false);
  // A journal beside the file: a commit was cut short. Finishing it needs the file to
  // itself; if it cannot be finished, the file is as it was before that commit. Nothing has
  // been read through `source` yet, so it sees what the recovery wrote.
  const LockResult locked = source.Lock(true);
  if (locked == LockResult::kLocked) RecoverJournal(files_, path_);
  return locked;
}

void TagFile::LoadComments(FLAC::Metadata::Chain& chain) {
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  const auto* vorbis = As<FLAC::Metadata::VorbisComment>(block);
  if (vorbis == nullptr || !vorbis->is_valid()) return;
  const uint32_t count = vorbis->get_num_comments();
  std::string name, value;
  for (uint32_t i = 0; i < count; ++i) {
    // A comment libFLAC does not accept has neither name nor value: it is passed over.
    if (!ReadHeldComment(*vorbis, i, name, &value)) continue;
    UpperCaseFieldName(name);
    comments_.Put(name, value);
  }
}

// The chain is dropped when the load ends, so its cover bytes are taken over rather than
// copied: a copy is most of what reading a large cover costs.
void TagFile::LoadCover(FLAC::Metadata::Chain& chain) {
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_PICTURE);
  auto* picture = As<FLAC::Metadata::Picture>(block);
  if (picture == nullptr || !picture->is_valid()) return;
  TakePictureData(*picture, loadedCover_);
}

void TagFile::LoadDuration(FLAC::Metadata::Chain& chain) {
  BlockPtr block = FindMetadataBlock(chain, FLAC__METADATA_TYPE_STREAMINFO);
  const auto* info = As<FLAC::Metadata::StreamInfo>(block);
  if (info == nullptr || info->get_sample_rate() == 0) return;
  // Total samples has 36 bits, so the product stays well inside 64 bits. A duration beyond
  // 32 bits is held at the largest value rather than wrapped to a short one.
  const uint64_t ms = info->get_total_samples() * 1000u / info->get_sample_rate();
  durationMs_ = static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

const CoverBytes& TagFile::Cover() const {
  // A cleared cover is the host's empty one.
  return edits_.Cover() == CoverEdit::kNone ? loadedCover_ : hostCover_;
}

TagResult TagFile::GetTag(TagId id, TagValueKind* kind, void* buffer, uint32_t* size) const {
  if (id == TagIdCover) return GetCover(Cover(), buffer, size);
  const std::string name = FieldNameForTag(id);
  if (name.empty() || id > kLastValueTag) return TagResultNotHandled;
  switch (ClassOfTag(id)) {
    case TagClass::kDuration:
      if (buffer != nullptr && size != nullptr && *size >= sizeof durationMs_) {
        std::memcpy(buffer, &durationMs_, sizeof durationMs_);
      }
      if (kind != nullptr) *kind = TagValueKindInteger;
      if (size != nullptr) *size = sizeof durationMs_;
      return TagResultOk;
    case TagClass::kInteger:
      return ReadIntegerValue(comments_, name, kind, buffer, size);
    case TagClass::kText:
      return ReadTextValue(comments_, name, kind, buffer, size);
    default:
      return TagResultNotHandled;
  }
}

TagResult TagFile::SetTag(TagId id, TagValueKind kind, const void* buffer, uint32_t size) {
  if (id == TagIdCover) return SetCoverBytes(buffer, size);
  const std::string name = FieldNameForTag(id);
  if (name.empty()) return TagResultUnsupported;
  if (buffer == nullptr || size == 0) return RemoveField(name);
  if (id > kLastValueTag) return TagResultNotHandled;
  const std::string* loaded = edits_.LoadedValue(name, comments_.Find(name));
  switch (ClassOfTag(id)) {
    case TagClass::kText:
      if (kind != TagValueKindText) return TagResultWrongKind;
      // Refused before a byte is read: a size the host got wrong must not send us past its
      // buffer, and no comment block could hold the value anyway.
      if (size > kLargestValueSize) return TagResultUnsupported;
      return SetField(name, ToUtf8(buffer, size),
                      loaded != nullptr && SameTextValue(*loaded, buffer, size));
    case TagClass::kInteger:
      if (kind != TagValueKindInteger || size < 4) return TagResultUnsupported;
      return SetField(name, IntegerValueText(buffer, size),
                      loaded != nullptr && SameIntegerValue(*loaded, buffer, size));
    default:
      return TagResultNotHandled;
  }
}

TagResult TagFile::SetField(const std::string& name, const std::string& value, bool sameAsLoaded) {
  const std::string* loaded = edits_.LoadedValue(name, comments_.Find(name));
  if (sameAsLoaded) {
    // Reads go back to the file's own spelling of the value ("07" rather than "7").
    const std::string kept = *loaded;
    edits_.ForgetField(name);
    comments_.Put(name, kept);
    return TagResultOk;
  }
  // The record and the store change together or not at all: a store that cannot take the
  // value puts the record back as it was.
  std::optional<FieldEdit> previous = edits_.Find(name);
  edits_.SetField(name, loaded, value);
  try {
    comments_.Put(name, value);
  } catch (...) {
    edits_.Restore(name, std::move(previous));
    throw;
  }
  return TagResultOk;
}

TagResult TagFile::RemoveField(const std::string& name) {
  const std::string* current = comments_.Find(name);
  if (current == nullptr) return TagResultNoValue;
  edits_.RemoveField(name, edits_.LoadedValue(name, current));
  comments_.Remove(name);
  return TagResultOk;
}

bool TagFile::LoadedCoverHeld() const {
  return loadedCover_.Held() || loadedCoverLetGo_;
}

bool TagFile::SameAsLoadedCover(const void* buffer, uint32_t size) const {
  if (!loadedCoverLetGo_) {
    return SameBytes(loadedCover_.coverData.get(), loadedCover_.coverSize, buffer, size);
  }
  return size == loadedCoverSize_ && CoverChecksum(buffer, size) == loadedCoverChecksum_;
}

TagResult TagFile::SetCoverBytes(const void* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) {
    ReleaseCover(hostCover_);
    edits_.SetCover(LoadedCoverHeld() ? CoverEdit::kCleared : CoverEdit::kNone);
    return TagResultOk;
  }
  if (size > kLargestValueSize) return TagResultUnsupported;
  // Giving back the file's own bytes changes nothing, whatever their format.
  if (SameAsLoadedCover(buffer, size)) {
    if (loadedCoverLetGo_) {
      CopyCover(loadedCover_, buffer, size);
      loadedCoverLetGo_ = false;
    }
    ReleaseCover(hostCover_);
    edits_.SetCover(CoverEdit::kNone);
    return TagResultOk;
  }
  // Bytes that start like an image we read but whose header we cannot read would be dropped
  // at commit; they are refused now, while the host can still hear of it.
  ImageInfo info;
  if (!SniffImage(static_cast<const uint8_t*>(buffer), size, info)) return TagResultUnsupported;
  CopyCover(hostCover_, buffer, size);
  edits_.SetCover(CoverEdit::kSet);
  // Reads now give the host's cover: the file's bytes go, and only what tells them again
  // stays, so that a large cover is not held twice through the commit.
  if (loadedCover_.Held()) {
    loadedCoverSize_ = loadedCover_.coverSize;
    loadedCoverChecksum_ = CoverChecksum(loadedCover_.coverData.get(), loadedCover_.coverSize);
    loadedCoverLetGo_ = true;
    ReleaseCover(loadedCover_);
  }
  return TagResultOk;
}
