// Every comment and picture of a file open in a tag handler, through the plug-in's
// ITagMetadata: found on the handler with QueryInterface, read in full with the size asked
// first, and changed in the handler's edit record, which its commit writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/com_ptr.h"
#include "tessary_plugin.h"

// One comment as the file stores it: the name as spelt there, the value in UTF-8.
struct StoredComment {
  std::string name;
  std::string value;
};

// One picture's record and texts; its bytes are fetched apart (ReadPictureData).
struct StoredPicture {
  uint32_t index = 0;  // its place among the file's pictures
  TagPictureRecord record{};
  std::string mimeType;
  std::string description;  // UTF-8
};

// The handler's ITagMetadata, or null for a plug-in that does not offer it.
ComPtr<ITagMetadata> MetadataOf(ITagHandler& handler);

// Each read is false when the plug-in refused it or answered a size no buffer can have.
bool ReadVendor(ITagMetadata& metadata, std::string& vendor);
bool ReadComments(ITagMetadata& metadata, std::vector<StoredComment>& comments);
bool ReadPictures(ITagMetadata& metadata, std::vector<StoredPicture>& pictures);
bool ReadPictureData(ITagMetadata& metadata, uint32_t index, std::string& bytes);

// Whether two comment names are one name: Vorbis comment names ignore ASCII case.
bool SameCommentName(const std::string& a, const std::string& b);

// The name in upper case, the form the host reports a name in.
std::string CommentKey(const std::string& name);

// The values of every comment of `name`, in file order.
std::vector<std::string> ValuesOf(const std::vector<StoredComment>& comments,
                                  const std::string& name);

// The changes, each as the plug-in's result code. Text is UTF-8.
TagResult SetComments(ITagMetadata& metadata, const std::string& name,
                      const std::vector<std::string>& values);
TagResult AddComment(ITagMetadata& metadata, const std::string& name, const std::string& value);
TagResult RemoveComment(ITagMetadata& metadata, const std::string& name);
// `mimeType` empty: taken from the bytes by the plug-in.
TagResult SetPicture(ITagMetadata& metadata, uint32_t pictureType, const std::string& mimeType,
                     const std::string& description, const std::string& bytes);
