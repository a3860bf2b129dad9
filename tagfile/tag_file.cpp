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
#include "platform/files.h"
#include "tagfile/comment_entry.h"
#include "tagfile/cover_sync.h"
#include "tagfile/damage_site.h"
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

// What a failed chain read says about the file.
Failure ChainReadFailure(FLAC__Metadata_ChainStatus status, FileHandle& file) {
  switch (status) {
    case FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE:
      return FailureOf(TagReasonNotFlac);
    case FLAC__METADATA_CHAIN_STATUS_READ_ERROR:
    case FLAC__METADATA_CHAIN_STATUS_SEEK_ERROR:
      // A read that ran out of file is metadata running past its end; anything else is the
      // system's.
      if (file.AtEnd() || file.LastError() == 0) return FailureOf(TagReasonDamagedMetadata);
      return FailureOf(TagReasonReadError, file.LastError());
    default:
      return FailureOf(TagReasonDamagedMetadata);
  }
}

}  // namespace

bool TagFile::Fail(const Failure& failure) {
  lastFailure_ = failure;
  return false;
}

TagResult TagFile::Refuse(TagResult result, TagReason reason) const {
  lastFailure_ = FailureOf(reason);
  return result;
}

LockResult TagFile::TakeLock(FileHandle& file, bool exclusive) {
  const LockResult locked = file.Lock(exclusive, !lockWaitSpent_);
  if (locked == LockResult::kBusy) lockWaitSpent_ = true;
  return locked;
}

bool TagFile::LockOrFail(FileHandle& file, bool exclusive) {
  switch (TakeLock(file, exclusive)) {
    case LockResult::kLocked:
      return true;
    case LockResult::kBusy:
      return Fail(TagReasonHeldByWriter);
    case LockResult::kFailed:
      break;
  }
  return Fail(FailureOf(TagReasonUnexpected, file.LastError()));
}

bool TagFile::FindJournalPath(FileHandle& file) {
  Utf16String canonical;
  Failure why;
  if (!file.CanonicalPath(absolutePath_, canonical, &why)) return Fail(why);
  journalPath_ = JournalPathOf(canonical);
  return true;
}

bool TagFile::Open(const Utf16Char* newPath) {
  // What the host changed belonged to the previous file. All of it goes before anything that
  // can fail, so that a load cut short never leaves the previous file's path to be written.
  openTried_ = true;
  fileOpen_ = false;
  path_.clear();
  absolutePath_.clear();
  journalPath_.clear();
  edits_.Clear();
  comments_.Clear();
  loadedComments_.clear();
  allComments_.clear();
  currentIsLoaded_ = true;
  ReleaseCover(loadedCover_);
  loadedCoverLetGo_ = false;
  ReleaseCover(hostCover_);
  durationMs_ = 0;
  lastChainStatus_ = FLAC__METADATA_CHAIN_STATUS_OK;
  lastFailure_ = Failure();
  lastCommitOutcome_ = TagCommitNothingToWrite;
  lockWaitSpent_ = false;
  if (newPath != nullptr) path_ = newPath;

  Failure why;
  if (!AbsolutePath(path_.c_str(), absolutePath_, &why)) return Fail(why);
  FileStatus status;
  std::unique_ptr<FileHandle> file = OpenForLoading(status);
  if (!file) return false;
  identity_ = status.identity;
  if (!file->Seek(0, SEEK_SET)) return Fail(FailureOf(TagReasonReadError, file->LastError()));
  FLAC::Metadata::Chain chain;
  lastChainStatus_ = ReadChainForLoad(chain, *file);
  // Where the read stopped: in the damaged block when it failed, at the metadata's end else.
  const int64_t stoppedAt = file->Tell();
  if (lastChainStatus_ != FLAC__METADATA_CHAIN_STATUS_OK) {
    if (status.size == 0) return Fail(TagReasonNotFlac);
    Failure failure = ChainReadFailure(lastChainStatus_, *file);
    if (failure.reason == TagReasonDamagedMetadata) {
      LocateDamage(*file, status.size, stoppedAt, failure);
    }
    return Fail(failure);
  }
  // libFLAC seeks over what it need not read, past the end too: metadata that runs past the
  // end is damaged, however much of it could be read.
  if (stoppedAt > status.size) {
    Failure failure = FailureOf(TagReasonDamagedMetadata);
    LocateDamage(*file, status.size, stoppedAt, failure);
    return Fail(failure);
  }
  LoadComments(chain);
  fileOpen_ = true;
  return true;
}

bool TagFile::RegularFileStatus(FileHandle& file, FileStatus& status) {
  if (!file.Status(status)) return Fail(FailureOf(TagReasonReadError, file.LastError()));
  return status.regular || Fail(TagReasonNotAFile);
}

// A read opens whatever stands at the path and asks what it is only under the lock, where its
// size holds still: one look at it serves both.
std::unique_ptr<FileHandle> TagFile::OpenForLoading(FileStatus& status) {
  Failure why;
  std::unique_ptr<FileHandle> file = files_.Open(absolutePath_, OpenMode::kRead, &why);
  if (!file) return Fail(why), nullptr;
  if (!LockOrFail(*file, false)) {
    // What cannot be locked may be something other than a file, which is the better reason.
    if (lastFailure_.reason == TagReasonUnexpected && file->Status(status) && !status.regular) {
      Fail(TagReasonNotAFile);
    }
    return nullptr;
  }
  if (!RegularFileStatus(*file, status) || !FindJournalPath(*file)) return nullptr;
  // Looked for only under the lock: a writer cut short before we got it left its journal.
  const Recovery found = LookForJournal(files_, journalPath_, *file, why);
  if (found == Recovery::kUnreadable) return Fail(why), nullptr;
  if (found != Recovery::kFound) return file;
  // Ours, perhaps: finishing it needs the file to itself, for update where it can be had. A
  // reader that may not write still gets an intact file, or a truthful failure.
  file.reset();
  bool writable = true;
  file = files_.Open(absolutePath_, OpenMode::kUpdate, &why);
  if (!file) {
    writable = false;
    file = files_.Open(absolutePath_, OpenMode::kRead, &why);
    if (!file) return Fail(why), nullptr;
  }
  if (!LockOrFail(*file, true)) return nullptr;
  if (RecoverJournal(files_, journalPath_, *file, writable, why) == Recovery::kUnreadable) {
    return Fail(why), nullptr;
  }
  // The recovery may have changed the file.
  if (!RegularFileStatus(*file, status)) return nullptr;
  return file;
}

// One walk of the chain loads everything reads need; blocks of other types are not even
// wrapped. The first comment block is the one readers and the commit use.
void TagFile::LoadComments(FLAC::Metadata::Chain& chain) {
  vendor_.clear();
  loadedComments_.clear();
  loadedPictures_.clear();
  pictureOps_.clear();
  IteratorPtr iterator = IteratorAtFirstBlock(chain);
  bool commentsRead = false;
  if (iterator) do {
      const FLAC__MetadataType type = iterator->get_block_type();
      if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT && !commentsRead) {
        BlockPtr block(iterator->get_block());
        const auto* vorbis = As<FLAC::Metadata::VorbisComment>(block);
        if (vorbis != nullptr && vorbis->is_valid()) LoadCommentBlock(*vorbis);
        commentsRead = true;
      } else if (type == FLAC__METADATA_TYPE_PICTURE) {
        BlockPtr block(iterator->get_block());
        auto* picture = As<FLAC::Metadata::Picture>(block);
        if (picture != nullptr && picture->is_valid()) LoadPicture(*picture);
      } else if (type == FLAC__METADATA_TYPE_STREAMINFO) {
        BlockPtr block(iterator->get_block());
        LoadStreamInfo(As<FLAC::Metadata::StreamInfo>(block));
      }
    } while (iterator->next());
  // No edit is recorded yet: the loaded comments are what reads see, with no copy of them.
  comments_ = StoreOfComments(loadedComments_);
  allComments_.clear();
  currentIsLoaded_ = true;
  RefreshPictures();
}

void TagFile::LoadCommentBlock(const FLAC::Metadata::VorbisComment& vorbis) {
  const auto& held = static_cast<const ::FLAC__StreamMetadata*>(vorbis)->data.vorbis_comment;
  const char* vendor = reinterpret_cast<const char*>(held.vendor_string.entry);
  if (vendor != nullptr) {
    vendor_.assign(vendor, std::find(vendor, vendor + held.vendor_string.length, '\0'));
  }
  const uint32_t count = held.num_comments;
  loadedComments_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // A comment libFLAC does not accept has neither name nor value: it is passed over. Its
    // legality is checked here once; nothing checks it again.
    Comment& comment = loadedComments_.emplace_back();
    if (!ReadHeldComment(vorbis, i, comment.name, &comment.value)) loadedComments_.pop_back();
  }
}

// The chain is dropped when the load ends, so picture bytes are taken over rather than
// copied: a copy is most of what reading a large cover costs. The first front cover's bytes
// are the host's cover.
void TagFile::LoadPicture(FLAC::Metadata::Picture& picture) {
  PictureEntry entry;
  entry.facts = FactsOf(picture);
  const bool firstFrontCover =
      entry.facts.type == FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER &&
      FirstOfType(loadedPictures_, entry.facts.type) == loadedPictures_.size();
  if (firstFrontCover) {
    entry.bytes = BorrowedBytes(loadedCover_);
  } else {
    entry.bytes = std::make_shared<CoverBytes>();
  }
  loadedPictures_.push_back(std::move(entry));
  TakePictureData(picture, *loadedPictures_.back().bytes);
}

void TagFile::LoadStreamInfo(const FLAC::Metadata::StreamInfo* info) {
  if (info == nullptr || info->get_sample_rate() == 0) return;
  // Total samples has 36 bits, so the product stays well inside 64 bits. A duration beyond
  // 32 bits is held at the largest value rather than wrapped to a short one.
  const uint64_t ms = info->get_total_samples() * 1000u / info->get_sample_rate();
  durationMs_ = static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

const CoverBytes& TagFile::Cover() const {
  static const CoverBytes kNoCover;
  const size_t at = FirstOfType(pictures_, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER);
  return at < pictures_.size() ? *pictures_[at].bytes : kNoCover;
}

TagResult TagFile::GetTag(TagId id, TagValueKind* kind, void* buffer, uint32_t* size) const {
  lastFailure_ = Failure();
  if (openTried_ && !fileOpen_) return Refuse(TagResultNoValue, TagReasonNoFileOpen);
  const TagResult result = ReadTag(id, kind, buffer, size);
  switch (result) {
    case TagResultOk:
      return result;
    case TagResultNoValue:
      return Refuse(result, TagReasonNoValue);
    case TagResultWrongKind:
      return Refuse(result, TagReasonWrongKind);
    default:
      return Refuse(result, TagReasonNoSuchTag);
  }
}

TagResult TagFile::ReadTag(TagId id, TagValueKind* kind, void* buffer, uint32_t* size) const {
  if (id == TagIdCover) return GetCover(Cover(), buffer, size);
  // Past the last valued tag only aliases, which name a field for removal, and nothing.
  if (id > kLastValueTag) return TagResultNotHandled;
  switch (ClassOfTag(id)) {
    case TagClass::kDuration:
      if (buffer != nullptr && size != nullptr && *size >= sizeof durationMs_) {
        std::memcpy(buffer, &durationMs_, sizeof durationMs_);
      }
      if (kind != nullptr) *kind = TagValueKindInteger;
      if (size != nullptr) *size = sizeof durationMs_;
      return TagResultOk;
    case TagClass::kInteger:
      return ReadIntegerOf(comments_.FindTag(id), kind, buffer, size);
    case TagClass::kText:
      return ReadTextOf(comments_.FindTag(id), kind, buffer, size);
    default:
      return TagResultNotHandled;
  }
}

TagResult TagFile::SetTag(TagId id, TagValueKind kind, const void* buffer, uint32_t size) {
  lastFailure_ = Failure();
  if (openTried_ && !fileOpen_) return Refuse(TagResultFailed, TagReasonNoFileOpen);
  if (id == TagIdCover) return SetCoverBytes(buffer, size);
  const std::string name = FieldNameForTag(id);
  if (name.empty()) return Refuse(TagResultUnsupported, TagReasonNoSuchTag);
  if (buffer == nullptr || size == 0) return RemoveField(name);
  if (id > kLastValueTag) return Refuse(TagResultNotHandled, TagReasonNoSuchTag);
  const std::string* loaded = edits_.LoadedValue(name, comments_.Find(name));
  switch (ClassOfTag(id)) {
    case TagClass::kText: {
      if (kind != TagValueKindText) return Refuse(TagResultWrongKind, TagReasonWrongKind);
      // Refused before a byte is read: a size the host got wrong must not send us past its
      // buffer, and no comment block could hold the value anyway.
      if (size > kLargestValueSize) return Refuse(TagResultUnsupported, TagReasonValueNotAllowed);
      std::string value = ToUtf8(buffer, size);
      // A host writing back the empty fields it showed adds no empty comments.
      if (value.empty() && comments_.Find(name) == nullptr) return TagResultOk;
      return SetField(name, value, loaded != nullptr && SameTextValue(*loaded, buffer, size));
    }
    case TagClass::kInteger:
      if (kind != TagValueKindInteger || size < 4) {
        return Refuse(TagResultUnsupported, TagReasonWrongKind);
      }
      return SetField(name, IntegerValueText(buffer, size),
                      loaded != nullptr && SameIntegerValue(*loaded, buffer, size));
    default:
      return Refuse(TagResultNotHandled, TagReasonNoSuchTag);
  }
}

TagResult TagFile::SetField(const std::string& name, const std::string& value, bool sameAsLoaded) {
  // The record and what reads answer from change together or not at all: both are built
  // aside and taken over only once nothing can fail.
  EditRecord edits = edits_;
  if (sameAsLoaded) {
    // Reads go back to the file's own spelling of the value ("07" rather than "7").
    edits.ForgetField(name);
  } else {
    edits.SetField(name, edits_.LoadedValue(name, comments_.Find(name)), value);
  }
  TakeCommentEdits(std::move(edits));
  return TagResultOk;
}

TagResult TagFile::RemoveField(const std::string& name) {
  const std::string* current = comments_.Find(name);
  if (current == nullptr) return Refuse(TagResultNoValue, TagReasonNoValue);
  EditRecord edits = edits_;
  edits.RemoveField(name, edits_.LoadedValue(name, current));
  TakeCommentEdits(std::move(edits));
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
  // Beside the full-access interface's picture edits, the cover is one of them.
  if (!pictureOps_.empty()) return SetCoverAsPictureEdit(buffer, size);
  if (buffer == nullptr || size == 0) {
    const CoverEdit edit = LoadedCoverHeld() ? CoverEdit::kCleared : CoverEdit::kNone;
    PictureList pictures = PicturesWith(pictureOps_, edit, nullptr, 0);
    ReleaseCover(hostCover_);
    edits_.SetCover(edit);
    pictures_ = std::move(pictures);
    return TagResultOk;
  }
  if (size > kLargestValueSize) return Refuse(TagResultUnsupported, TagReasonValueNotAllowed);
  // Giving back the file's own bytes changes nothing, whatever their format.
  if (SameAsLoadedCover(buffer, size)) {
    ByteBuffer restored;
    if (loadedCoverLetGo_) restored = NewCoverBuffer(size);
    PictureList pictures = PicturesWith(pictureOps_, CoverEdit::kNone, nullptr, 0);
    ReleaseCover(hostCover_);
    if (loadedCoverLetGo_) FillCover(loadedCover_, std::move(restored), buffer, size);
    loadedCoverLetGo_ = false;
    edits_.SetCover(CoverEdit::kNone);
    pictures_ = std::move(pictures);
    return TagResultOk;
  }
  // Bytes that start like an image we read but whose header we cannot read would be dropped
  // at commit; they are refused now, while the host can still hear of it.
  ImageInfo info;
  if (!SniffImage(static_cast<const uint8_t*>(buffer), size, info)) {
    return Refuse(TagResultUnsupported, TagReasonValueNotAllowed);
  }
  // Built aside: a buffer or a list that cannot be made changes nothing. The buffer is written
  // only once the bytes it replaces are gone, so that a large cover is never held twice; the
  // file's bytes go, and only what tells them again stays.
  ByteBuffer copy = NewCoverBuffer(size);
  PictureList pictures = PicturesWith(pictureOps_, CoverEdit::kSet, buffer, size);
  if (loadedCover_.Held()) {
    loadedCoverSize_ = loadedCover_.coverSize;
    loadedCoverChecksum_ = CoverChecksum(loadedCover_.coverData.get(), loadedCover_.coverSize);
    loadedCoverLetGo_ = true;
    ReleaseCover(loadedCover_);
  }
  ReleaseCover(hostCover_);
  FillCover(hostCover_, std::move(copy), buffer, size);
  edits_.SetCover(CoverEdit::kSet);
  pictures_ = std::move(pictures);
  return TagResultOk;
}
