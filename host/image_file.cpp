#include "host/image_file.h"

#include "core/image_sniff.h"
#include "host/file_problem.h"
#include "host/help_text.h"

namespace {

// A FLAC metadata block holds at most 2^24 - 1 bytes; the picture block's own fields take
// some of them.
constexpr size_t kLargestCover = (1u << 24) - 1 - 1024;

}  // namespace

// Reads no more than one byte past the largest cover, so that a huge file is refused
// without being held in memory. The header is read as the plug-in reads it, so that an image
// is taken here exactly when the plug-in would write it; data of no image type at all is
// refused as the mistake it almost always is.
bool ReadImageFile(const std::string& path, std::string& bytes, Diagnostics& diagnostics) {
  std::string reason;
  ImageInfo info;
  if (!ReadFileOrReason(path, kLargestCover + 1, bytes, reason)) {
    // Already the reason.
  } else if (bytes.empty()) {
    reason = "the image file is empty";
  } else if (bytes.size() > kLargestCover) {
    reason = "the image is too large for a FLAC file";
  } else if (!SniffImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                         static_cast<uint32_t>(bytes.size()), info)) {
    reason = "the image's header cannot be read";
  } else if (info.mimeType.empty()) {
    reason = "not a " + ImageFormatNames(" or ") + " image";
  }
  if (!reason.empty()) diagnostics.Report(path, reason);
  return reason.empty();
}
