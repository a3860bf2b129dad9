// A host's editing session through the plug-in module's exports: the input is a file and a
// script of sets, removals, cover changes, commits, closes and reopens (layout in
// edit_script.h). After every CommitTags or CloseFile that reports 0, libFLAC reads the file
// (when it changed or libFLAC could read it at the start), the bytes before the stream marker
// and the audio after the metadata are those the session started with, and a new object
// opening the file reads for every tag and the cover what the live object reads. A call that
// reports failure leaves the file byte for byte, and so does releasing the object with edits
// pending.
#include <FLAC++/metadata.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/unicode.h"
#include "edit_script.h"
#include "plugin_driver.h"
#include "support/flac_readback.h"

namespace {

class ScriptReader {
 public:
  ScriptReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  Bytes Take(size_t count) {
    const size_t available = count < size_ - at_ ? count : size_ - at_;
    Bytes bytes(data_ + at_, data_ + at_ + available);
    at_ += available;
    // Short operands read as zero bytes, so a set keeps the size the script asked for.
    bytes.resize(count, 0);
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

bool LibFlacReads(const std::string& path) {
  FLAC::Metadata::Chain chain;
  return chain.is_valid() && chain.read(path.c_str());
}

// The walk over the block headers reached the last block. libFLAC reads and writes files
// whose first block is not STREAMINFO, so that is not asked for here.
bool Walked(const FlacLayout& layout) {
  return layout.metadataEnd != 0;
}

Bytes Prefix(const Bytes& file, const FlacLayout& layout) {
  return Bytes(file.begin(), file.begin() + layout.prefixSize);
}

Bytes Audio(const Bytes& file, const FlacLayout& layout) {
  return Bytes(file.begin() + layout.metadataEnd, file.end());
}

// Names in the case mixes files carry, inside and outside the host's tags, and one refused.
const char* const kNames[] = {
    "TITLE", "artist", "Artist", "COMPOSER", "LYRICS", "x y", "REPLAYGAIN_TRACK_GAIN", "A=B"};

ComPtr<ITagMetadata> MetadataOf(ITagHandler& handler) {
  void* raw = nullptr;
  if (handler.QueryInterface(IidTagMetadata, &raw) != S_OK || raw == nullptr) {
    Violated("the object offers no ITagMetadata");
  }
  return ComPtr<ITagMetadata>(static_cast<ITagMetadata*>(raw));
}

// Every comment and picture as ITagMetadata gives them, one line each.
std::string DescribeAll(ITagMetadata& meta) {
  std::string text;
  uint32_t count = 0;
  if (meta.GetCommentCount(&count) != TagResultOk) return "<no count>";
  for (uint32_t i = 0; i < count; ++i) {
    for (auto read : {&ITagMetadata::GetCommentName, &ITagMetadata::GetCommentValue}) {
      uint32_t size = 0;
      if ((meta.*read)(i, TagTextUtf8, nullptr, &size) != TagResultOk) return "<no text>";
      std::string part(size, '\0');
      if ((meta.*read)(i, TagTextUtf8, size ? &part[0] : nullptr, &size) != TagResultOk) {
        return "<no text>";
      }
      text += part + (read == &ITagMetadata::GetCommentName ? "=" : "\n");
    }
  }
  if (meta.GetPictureCount(&count) != TagResultOk) return "<no picture count>";
  for (uint32_t i = 0; i < count; ++i) {
    TagPictureRecord record = {};
    record.recordSize = sizeof record;
    if (meta.GetPicture(i, &record) != TagResultOk) return "<no picture>";
    text += "picture " + std::to_string(record.pictureType) + " " +
            std::to_string(record.dataSize) + "\n";
  }
  return text;
}

class Session {
 public:
  Session(const std::string& path, const Bytes& file)
      : path_(path), widePath_(Utf16FromUtf8(path)), startLayout_(ParseLayout(file)) {
    startReadable_ = LibFlacReads(path_);
    if (Walked(startLayout_)) {
      startPrefix_ = Prefix(file, startLayout_);
      startAudio_ = Audio(file, startLayout_);
    }
    live_ = NewHandler();
    meta_ = MetadataOf(*live_);
    // A file the plug-in refuses gives a session that may do nothing to it.
    if (live_->OpenFile(widePath_.c_str()) != TagResultOk) {
      CheckRefusedOpen(*live_, path_, file);
      refused_ = true;
    }
  }

  ~Session() {
    // The object commits nothing on its way out.
    const Bytes before = ReadFileBytes(path_);
    meta_.reset();
    live_.reset();
    if (ReadFileBytes(path_) != before) Violated("releasing the object changed the file");
  }

  void Run(ScriptReader& script) {
    if (refused_) return;
    while (!script.AtEnd()) Step(script);
  }

 private:
  void Open(ITagHandler& handler) const {
    const TagResult opened = handler.OpenFile(widePath_.c_str());
    if (opened != TagResultOk) Violated("OpenFile gave %u", opened);
  }

  TagResult Set(TagId id, TagValueKind kind, const Bytes& value) {
    return live_->SetTagValue(id, kind, value.empty() ? nullptr : value.data(),
                              static_cast<uint32_t>(value.size()));
  }

  void Step(ScriptReader& script) {
    const uint8_t op = script.Byte() % kEditOpCount;
    switch (op) {
      case kSetText: {
        const TagId id = script.Byte() % (kHighestTagId + 1);
        Set(id, TagValueKindText, script.Take(script.Byte()));
        break;
      }
      case kSetInteger: {
        const TagId id = script.Byte() % (kHighestTagId + 1);
        Set(id, TagValueKindInteger, script.Take(4 + script.Byte() % 5));
        break;
      }
      case kSetAnyKind: {
        const TagId id = script.Byte() % (kHighestTagId + 1);
        const TagValueKind kind = script.Byte() % 4;
        Set(id, kind, script.Take(script.Byte()));
        break;
      }
      case kRemove: {
        const TagId id = script.Byte() % (kHighestTagId + 1);
        const uint8_t how = script.Byte();
        uint8_t unused = 0;
        live_->SetTagValue(id, how >> 1, (how & 1) != 0 ? &unused : nullptr, 0);
        break;
      }
      case kCoverBytes: {
        const size_t low = script.Byte();
        const size_t count = low | size_t{script.Byte()} << 8;
        Set(TagIdCover, 0, script.Take(count));
        break;
      }
      case kCoverPng: {
        const uint32_t width = script.Byte() + 1u;
        const uint32_t height = script.Byte() + 1u;
        const uint8_t colourTypes[] = {0, 2, 3, 4, 6};
        const uint8_t colourType = colourTypes[script.Byte() % 5];
        Set(TagIdCover, 0, PngImage(width, height, 8, colourType, colourType == 3 ? 16 : 0));
        break;
      }
      case kCoverJpeg: {
        const uint16_t width = static_cast<uint16_t>(script.Byte() + 1u);
        const uint16_t height = static_cast<uint16_t>(script.Byte() + 1u);
        const uint8_t components = script.Byte() % 4 + 1;
        Set(TagIdCover, 0, JpegImage(width, height, components));
        break;
      }
      case kCoverClear:
        live_->SetTagValue(TagIdCover, 0, nullptr, 0);
        break;
      case kGiveBack: {
        const TagId id = script.Byte() % (kHighestTagId + 1);
        const TagRead read = ReadTag(*live_, id);
        if (read.result == TagResultOk) {
          Set(id, read.kind, read.value);
        }
        break;
      }
      case kCommit:
        Commit(false);
        break;
      case kClose:
        Commit(true);
        break;
      case kReopen:
        Open(*live_);
        break;
      default:
        MetadataStep(static_cast<EditOp>(op), script);
        break;
    }
  }

  void MetadataStep(EditOp op, ScriptReader& script) {
    const uint8_t first = op == kRemoveAll ? 0 : script.Byte();
    const char* name = kNames[first % 8];
    switch (op) {
      case kSetComment: {
        std::vector<Bytes> texts(script.Byte() % 4);
        std::vector<const void*> values;
        for (Bytes& text : texts) {
          text = script.Take(script.Byte());
          text.push_back(0);
          values.push_back(text.data());
        }
        meta_->SetComment(TagTextUtf8, name, values.data(), static_cast<uint32_t>(values.size()));
        break;
      }
      case kAddComment: {
        Bytes value = script.Take(script.Byte());
        value.push_back(0);
        meta_->AddComment(TagTextUtf8, name, value.data());
        break;
      }
      case kRemoveName:
        meta_->RemoveComment(TagTextUtf8, name);
        break;
      case kRemoveAll:
        meta_->RemoveAllComments();
        break;
      case kSetPicture: {
        const uint32_t width = script.Byte() + 1u, height = script.Byte() + 1u;
        Bytes description = script.Take(script.Byte());
        description.push_back(0);
        const Bytes png = PngImage(width, height);
        meta_->SetPicture(first % 22, TagTextUtf8, nullptr, description.data(), png.data(),
                          static_cast<uint32_t>(png.size()));
        break;
      }
      case kRemoveIndex:
        meta_->RemovePicture(first % 4);
        break;
      default:
        meta_->RemovePictures(first % 22);
        break;
    }
  }

  // CommitTags (or CloseFile, when `close`), then the checks on what it left.
  void Commit(bool close) {
    const char* call = close ? "CloseFile" : "CommitTags";
    const Bytes before = ReadFileBytes(path_);
    const TagResult result = close ? live_->CloseFile() : live_->CommitTags();
    const Bytes after = ReadFileBytes(path_);
    if (result != TagResultOk) {
      if (after != before) Violated("%s gave %u and changed the file", call, result);
      return;
    }
    CheckFile(call, before, after);
    // Both report 0 only once the edits are in the file.
    const TagId differing = FirstDifferingTag();
    if (differing <= kHighestTagId) ReportDifference(call, differing);
  }

  void CheckFile(const char* call, const Bytes& before, const Bytes& after) const {
    const bool changed = after != before;
    if ((changed || startReadable_) && !LibFlacReads(path_)) {
      Violated("%s gave 0 and libFLAC cannot read the file (%s)", call,
               changed ? "changed" : "unchanged");
    }
    if (!changed) return;
    if (!Walked(startLayout_)) Violated("%s wrote a file whose metadata did not parse", call);
    const FlacLayout layout = ParseLayout(after);
    if (!Walked(layout)) Violated("%s wrote metadata that does not parse", call);
    if (Prefix(after, layout) != startPrefix_) {
      Violated("%s changed the %zu bytes before the stream marker", call, startPrefix_.size());
    }
    if (Audio(after, layout) != startAudio_) {
      Violated("%s changed the audio after the metadata (%zu bytes at %zu before, %zu at %zu now)",
               call, startAudio_.size(), startLayout_.metadataEnd,
               after.size() - layout.metadataEnd, layout.metadataEnd);
    }
  }

  // The first tag that a new object opening the file reads otherwise than the live object,
  // or kHighestTagId + 1 when they agree on all of them.
  TagId FirstDifferingTag() {
    ComPtr<ITagHandler> fresh = NewHandler();
    Open(*fresh);
    freshReads_ = ReadAllTags(*fresh);
    liveReads_ = ReadAllTags(*live_);
    for (TagId id = 0; id <= kHighestTagId; ++id) {
      if (freshReads_[id] != liveReads_[id]) return id;
    }
    // Every comment and picture agrees as well.
    const std::string inFile = DescribeAll(*MetadataOf(*fresh));
    const std::string inLive = DescribeAll(*meta_);
    if (inFile != inLive) {
      Violated("after a commit the file holds\n%s\nbut the live object reads\n%s", inFile.c_str(),
               inLive.c_str());
    }
    return kHighestTagId + 1;
  }

  [[noreturn]] void ReportDifference(const char* call, TagId id) const {
    Violated("after %s gave 0, tag %u reads %s from the file but %s from the live object", call, id,
             Describe(freshReads_[id]).c_str(), Describe(liveReads_[id]).c_str());
  }

  std::string path_;
  Utf16String widePath_;
  FlacLayout startLayout_;
  bool startReadable_ = false;
  Bytes startPrefix_;
  Bytes startAudio_;
  ComPtr<ITagHandler> live_;
  ComPtr<ITagMetadata> meta_;
  bool refused_ = false;
  std::vector<TagRead> freshReads_;
  std::vector<TagRead> liveReads_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Loaded before the first input, so that libFuzzer counts the module's coverage from the start.
  Plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const std::string path = ScratchPath("edit_session");
  const size_t declared = data[0] | size_t{data[1]} << 8;
  const size_t fileSize = declared < size - 2 ? declared : size - 2;
  if (!WriteFileBytes(path, Bytes(data + 2, data + 2 + fileSize))) return 0;
  {
    Session session(path, Bytes(data + 2, data + 2 + fileSize));
    ScriptReader script(data + 2 + fileSize, size - 2 - fileSize);
    session.Run(script);
  }
  const HRESULT unload = Plugin().canUnloadNow();
  if (unload != S_OK) Violated("DllCanUnloadNow gave 0x%08X with no object left", unload);
  RemoveScratch(path);
  return 0;
}
