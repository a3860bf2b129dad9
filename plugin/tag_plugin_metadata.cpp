// ITagMetadata on the plug-in object: each call converts the host's text, asks the TagFile and
// reports as ITagHandler's calls do.
#include <cstring>
#include <string>
#include <vector>

#include "plugin/metadata_text.h"
#include "plugin/tag_file_call.h"
#include "plugin/tag_plugin_object.h"

namespace {

// Zeroes the size so that a host reading it after a refused index finds no bytes to take. The
// reason is set here, which stops MetadataCall from putting the TagFile's last failure in its
// place.
TagResult NoSuchEntry(uint32_t* size, Failure& failure) {
  if (size != nullptr) *size = 0;
  failure = FailureOf(TagReasonNoValue);
  return TagResultNoValue;
}

// Shared refusal for text that HostTextIn rejects and for selectors outside the known values. Like
// NoSuchEntry it fills the reason itself, so MetadataCall leaves it alone.
TagResult TextNotAllowed(Failure& failure) {
  failure = FailureOf(TagReasonValueNotAllowed);
  return TagResultUnsupported;
}

// Copies the fields of `full` that lie wholly within the host's recordSize, which stays.
void FillPictureRecord(const TagPictureRecord& full, TagPictureRecord& record) {
  const uint32_t capacity = record.recordSize;
  const size_t size = capacity < sizeof full ? capacity : sizeof full;
  // Rounds down to whole 32-bit fields: a recordSize of 18 gives 18 / 4 * 4 = 16, so the 12 bytes
  // after recordSize are copied and the last two stay as the host left them.
  const size_t wholeFields = size / sizeof(uint32_t) * sizeof(uint32_t);
  const size_t first = sizeof record.recordSize;
  // Keeps the unsigned subtraction below from wrapping: a recordSize of 0 gives wholeFields 0, and
  // 0 - 4 would be a huge length.
  if (wholeFields > first) {
    std::memcpy(reinterpret_cast<char*>(&record) + first,
                reinterpret_cast<const char*>(&full) + first, wholeFields - first);
  }
}

}  // namespace

// The common path of the metadata calls: take the object through ExclusiveTagFileCall, refuse
// after a failed open, then run `body` on the TagFile. Since the body runs inside the guard, its
// early returns and exceptions also end up in the calling thread's status.
template <typename Body>
TagResult TagPluginObject::MetadataCall(Body body) {
  return ExclusiveTagFileCall([&](Failure& failure) -> TagResult {
    if (openFailed_) {
      failure = FailureOf(TagReasonNoFileOpen);
      return TagResultFailed;
    }
    // openFailed_ starts out false, so a call made before any OpenFile passes the check above and
    // works on a newly created TagFile.
    TagFile& tagFile = EnsureTagFile();
    const TagResult result = body(tagFile, failure);
    // The edit calls return the TagFile's result without touching `failure`, so their reason is
    // fetched here. A reason the body has already set wins.
    if (result != TagResultOk && failure.reason == TagReasonNone) failure = tagFile.LastFailure();
    return result;
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetVendor(TagTextEncoding encoding, void* buffer,
                                                       uint32_t* size) {
  return MetadataCall([&](TagFile& tagFile, Failure&) -> TagResult {
    return HostTextOut(encoding, tagFile.Vendor(), buffer, size);
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetCommentCount(uint32_t* count) {
  return MetadataCall([&](TagFile& tagFile, Failure&) -> TagResult {
    // Tested inside the body rather than before MetadataCall, so that a null pointer is also
    // recorded as this thread's status.
    if (count == nullptr) return TagResultFailed;
    *count = static_cast<uint32_t>(tagFile.AllComments().size());
    return TagResultOk;
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetCommentName(uint32_t index,
                                                            TagTextEncoding encoding, void* buffer,
                                                            uint32_t* size) {
  return MetadataCall([&](TagFile& tagFile, Failure& failure) -> TagResult {
    // The reference stays usable until the text is copied out because no other call can enter the
    // object meanwhile. GetCommentValue indexes the same list, so equal indexes give a matching
    // name and value as long as no edit comes between the two calls.
    const CommentList& comments = tagFile.AllComments();
    if (index >= comments.size()) return NoSuchEntry(size, failure);
    return HostTextOut(encoding, comments[index].name, buffer, size);
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetCommentValue(uint32_t index,
                                                             TagTextEncoding encoding, void* buffer,
                                                             uint32_t* size) {
  return MetadataCall([&](TagFile& tagFile, Failure& failure) -> TagResult {
    const CommentList& comments = tagFile.AllComments();
    // The index is unsigned, so one comparison covers the range: with three comments 0 to 2 pass
    // and 3 is refused, and an empty list refuses 0 as well.
    if (index >= comments.size()) return NoSuchEntry(size, failure);
    return HostTextOut(encoding, comments[index].value, buffer, size);
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::SetComment(TagTextEncoding encoding, const void* name,
                                                        const void* const* values, uint32_t count) {
  return MetadataCall([&](TagFile& tagFile, Failure& failure) -> TagResult {
    // The vector gets its `count` empty strings up front, so the loop can convert straight into
    // op.values[i].
    CommentOp op{CommentOpKind::kSet, std::string(), std::vector<std::string>(count)};
    if (!HostTextIn(encoding, name, op.name)) return TextNotAllowed(failure);
    // A null array is accepted only with a count of 0, where the loop never reads it and the
    // operation goes on with a name and no values.
    if (count != 0 && values == nullptr) return TextNotAllowed(failure);
    for (uint32_t i = 0; i < count; ++i) {
      // Every value is converted before EditComments is called. If the third of three is rejected,
      // the TagFile has not seen the first two either.
      if (!HostTextIn(encoding, values[i], op.values[i])) return TextNotAllowed(failure);
    }
    return tagFile.EditComments(std::move(op));
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::AddComment(TagTextEncoding encoding, const void* name,
                                                        const void* value) {
  return MetadataCall([&](TagFile& tagFile, Failure& failure) -> TagResult {
    CommentOp op{CommentOpKind::kAdd, std::string(), std::vector<std::string>(1)};
    // The name is converted first, and a rejected name leaves the value unread.
    if (!HostTextIn(encoding, name, op.name) || !HostTextIn(encoding, value, op.values[0])) {
      return TextNotAllowed(failure);
    }
    return tagFile.EditComments(std::move(op));
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::RemoveComment(TagTextEncoding encoding,
                                                           const void* name) {
  return MetadataCall([&](TagFile& tagFile, Failure& failure) -> TagResult {
    CommentOp op{CommentOpKind::kRemove, std::string(), {}};
    if (!HostTextIn(encoding, name, op.name)) return TextNotAllowed(failure);
    return tagFile.EditComments(std::move(op));
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::RemoveAllComments() {
  return MetadataCall([&](TagFile& tagFile, Failure&) -> TagResult {
    // There is no host text to convert, so this edit cannot end in TextNotAllowed.
    return tagFile.EditComments(CommentOp{CommentOpKind::kRemoveAll, std::string(), {}});
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetPictureCount(uint32_t* count) {
  return MetadataCall([&](TagFile& tagFile, Failure&) -> TagResult {
    if (count == nullptr) return TagResultFailed;
    *count = static_cast<uint32_t>(tagFile.Pictures().size());
    return TagResultOk;
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetPicture(uint32_t index, TagPictureRecord* record) {
  return MetadataCall([&](TagFile& tagFile, Failure& failure) -> TagResult {
    // The smallest record is 8 bytes, recordSize and the picture type. This comes before the index
    // test because FillPictureRecord relies on a readable recordSize.
    if (record == nullptr || record->recordSize < 2 * sizeof(uint32_t)) return TagResultFailed;
    const PictureList& pictures = tagFile.Pictures();
    // This call has no size to zero, hence the null; the host's record is left untouched.
    if (index >= pictures.size()) return NoSuchEntry(nullptr, failure);
    const PictureFacts& facts = pictures[index].facts;
    // Built at full length first and then cut to the host's length. The recordSize given here
    // never reaches the host, since FillPictureRecord starts copying after that field.
    const TagPictureRecord full{sizeof(TagPictureRecord),
                                facts.type,
                                facts.width,
                                facts.height,
                                facts.depth,
                                facts.colors,
                                pictures[index].bytes->coverSize};
    FillPictureRecord(full, *record);
    return TagResultOk;
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetPictureText(uint32_t index, TagPictureText which,
                                                            TagTextEncoding encoding, void* buffer,
                                                            uint32_t* size) {
  return MetadataCall([&](TagFile& tagFile, Failure& failure) -> TagResult {
    const PictureList& pictures = tagFile.Pictures();
    if (index >= pictures.size()) return NoSuchEntry(size, failure);
    switch (which) {
      case TagPictureMimeType:
        return HostTextOut(encoding, pictures[index].facts.mimeType, buffer, size);
      case TagPictureDescription:
        return HostTextOut(encoding, pictures[index].facts.description, buffer, size);
      default:
        // An unknown selector zeroes the size as a bad index does, but returns
        // TagResultUnsupported instead of TagResultNoValue, so the host can tell the two apart.
        if (size != nullptr) *size = 0;
        return TextNotAllowed(failure);
    }
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::GetPictureData(uint32_t index, void* buffer,
                                                            uint32_t* size) {
  return MetadataCall([&](TagFile& tagFile, Failure& failure) -> TagResult {
    const PictureList& pictures = tagFile.Pictures();
    if (index >= pictures.size()) return NoSuchEntry(size, failure);
    // The length comes from the same CoverBytes as the data, and GetPicture reports that same
    // coverSize, so a host can size its buffer from either call.
    const CoverBytes& bytes = *pictures[index].bytes;
    return HostBytesOut(bytes.coverData.get(), bytes.coverSize, buffer, size);
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::SetPicture(uint32_t pictureType,
                                                        TagTextEncoding encoding,
                                                        const void* mimeType,
                                                        const void* description, const void* data,
                                                        uint32_t size) {
  return MetadataCall([&](TagFile& tagFile, Failure& failure) -> TagResult {
    PictureFacts facts;
    facts.type = pictureType;
    // Both texts are optional: a null pointer skips the conversion and leaves the field as
    // PictureFacts constructs it, while a pointer to unacceptable text refuses the whole call.
    if (mimeType != nullptr && !HostTextIn(encoding, mimeType, facts.mimeType)) {
      return TextNotAllowed(failure);
    }
    if (description != nullptr && !HostTextIn(encoding, description, facts.description)) {
      return TextNotAllowed(failure);
    }
    // With both texts null no conversion has looked at the encoding, so it is tested here; an
    // unknown value is refused whether or not there is text.
    if (encoding != TagTextUtf8 && encoding != TagTextUtf16) return TextNotAllowed(failure);
    return tagFile.SetPicture(std::move(facts), data, size);
  });
}

TagResult STDMETHODCALLTYPE TagPluginObject::RemovePicture(uint32_t index) {
  // The index is passed on without a test against Pictures(), so a refusal takes its result from
  // RemovePictureAt and its reason from the TagFile, not from NoSuchEntry.
  return MetadataCall(
      [&](TagFile& tagFile, Failure&) -> TagResult { return tagFile.RemovePictureAt(index); });
}

TagResult STDMETHODCALLTYPE TagPluginObject::RemovePictures(uint32_t pictureType) {
  return MetadataCall([&](TagFile& tagFile, Failure&) -> TagResult {
    return tagFile.RemovePicturesOf(pictureType);
  });
}
