/*
 * Turns the plug-in's buffer-and-size calls into plain strings and vectors. Texts and bytes are
 * fetched through ReadSized, while the list reads ask for a count first and then walk the indexes
 * below it. Reads answer true or false; the changing calls hand the plug-in's result code straight
 * back. Text crosses the interface as UTF-8 in both directions.
 */
#include "host/metadata_client.h"

#include <functional>

#include "core/ascii.h"

namespace {

// Far larger than any comment or picture; a size above it is taken for a broken answer.
constexpr uint32_t kLargestValue = 1u << 30;

using SizedRead = std::function<TagResult(void* buffer, uint32_t* size)>;

// Asks for the size, then fetches exactly that many bytes.
bool ReadSized(const SizedRead& read, std::string& out) {
  out.clear();
  uint32_t size = 0;
  // A null buffer asks for the size alone. The limit, 1u << 30 or 1,073,741,824 bytes, is checked
  // before the string grows, so a broken answer cannot cause a huge allocation.
  if (read(nullptr, &size) != TagResultOk || size > kLargestValue) return false;
  // An empty value is a success, and no second call is made for it.
  if (size == 0) return true;
  out.assign(size, '\0');
  // The second call gets its own copy of the size, so the count it reports can be compared with
  // the first answer. If 10 bytes were announced and 8 came, the partial value is dropped.
  uint32_t copied = size;
  if (read(&out[0], &copied) != TagResultOk || copied != size) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

ComPtr<ITagMetadata> MetadataOf(ITagHandler& handler) {
  void* metadata = nullptr;
  // A handler that answers S_OK but leaves the pointer null is treated like one without the
  // interface.
  if (handler.QueryInterface(IidTagMetadata, &metadata) != S_OK || !metadata) return nullptr;
  return ComPtr<ITagMetadata>(static_cast<ITagMetadata*>(metadata));
}

bool ReadVendor(ITagMetadata& metadata, std::string& vendor) {
  return ReadSized(
      [&](void* buffer, uint32_t* size) { return metadata.GetVendor(TagTextUtf8, buffer, size); },
      vendor);
}

bool ReadComments(ITagMetadata& metadata, std::vector<StoredComment>& comments) {
  comments.clear();
  uint32_t count = 0;
  // A failure further down leaves the comments read so far in the vector, so the list is complete
  // only when the result is true.
  if (metadata.GetCommentCount(&count) != TagResultOk) return false;
  for (uint32_t i = 0; i < count; ++i) {
    StoredComment comment;
    // The value is asked for only once the name has been read.
    const bool read = ReadSized(
                          [&](void* buffer, uint32_t* size) {
                            return metadata.GetCommentName(i, TagTextUtf8, buffer, size);
                          },
                          comment.name) &&
                      ReadSized(
                          [&](void* buffer, uint32_t* size) {
                            return metadata.GetCommentValue(i, TagTextUtf8, buffer, size);
                          },
                          comment.value);
    if (!read) return false;
    comments.push_back(comment);
  }
  return true;
}

bool ReadPictures(ITagMetadata& metadata, std::vector<StoredPicture>& pictures) {
  pictures.clear();
  uint32_t count = 0;
  if (metadata.GetPictureCount(&count) != TagResultOk) return false;
  for (uint32_t i = 0; i < count; ++i) {
    StoredPicture picture;
    picture.index = i;
    // The record carries its own size into the call, so this must be set before GetPicture.
    picture.record.recordSize = sizeof picture.record;
    // Binds this picture's index, so that only the kind of text and its destination vary below.
    auto text = [&](TagPictureText which, std::string& out) {
      return ReadSized(
          [&](void* buffer, uint32_t* size) {
            return metadata.GetPictureText(i, which, TagTextUtf8, buffer, size);
          },
          out);
    };
    if (metadata.GetPicture(i, &picture.record) != TagResultOk ||
        !text(TagPictureMimeType, picture.mimeType) ||
        !text(TagPictureDescription, picture.description)) {
      return false;
    }
    pictures.push_back(picture);
  }
  return true;
}

bool ReadPictureData(ITagMetadata& metadata, uint32_t index, std::string& bytes) {
  return ReadSized(
      [&](void* buffer, uint32_t* size) { return metadata.GetPictureData(index, buffer, size); },
      bytes);
}

bool SameCommentName(const std::string& a, const std::string& b) {
  return EqualIgnoringAsciiCase(a, b);
}

std::string CommentKey(const std::string& name) {
  return AsciiUppercase(name);
}

std::vector<std::string> ValuesOf(const std::vector<StoredComment>& comments,
                                  const std::string& name) {
  std::vector<std::string> values;
  for (const StoredComment& comment : comments) {
    // Repeated names each add a value: with ARTIST=A, TITLE=T and artist=B, asking for "Artist"
    // gives A, B.
    if (SameCommentName(comment.name, name)) values.push_back(comment.value);
  }
  return values;
}

TagResult SetComments(ITagMetadata& metadata, const std::string& name,
                      const std::vector<std::string>& values) {
  // The pointers borrow the strings in `values`, which must stay unchanged until SetComment
  // returns.
  std::vector<const void*> pointers;
  for (const std::string& value : values) pointers.push_back(value.c_str());
  // An empty list is passed as a null array with a count of 0.
  return metadata.SetComment(TagTextUtf8, name.c_str(),
                             pointers.empty() ? nullptr : pointers.data(),
                             static_cast<uint32_t>(pointers.size()));
}

TagResult AddComment(ITagMetadata& metadata, const std::string& name, const std::string& value) {
  return metadata.AddComment(TagTextUtf8, name.c_str(), value.c_str());
}

TagResult RemoveComment(ITagMetadata& metadata, const std::string& name) {
  return metadata.RemoveComment(TagTextUtf8, name.c_str());
}

TagResult SetPicture(ITagMetadata& metadata, uint32_t pictureType, const std::string& mimeType,
                     const std::string& description, const std::string& bytes) {
  // An empty MIME type becomes null, but an empty description stays an empty string. The image
  // bytes travel with their length, so zero bytes among them do no harm.
  return metadata.SetPicture(pictureType, TagTextUtf8,
                             mimeType.empty() ? nullptr : mimeType.c_str(), description.c_str(),
                             bytes.data(), static_cast<uint32_t>(bytes.size()));
}
