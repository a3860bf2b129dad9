// Every picture of a file in file order as the host sees it, and the edits the full-access
// interface makes to them. The bytes are shared, never copied, between the list as loaded,
// the list reads see and the edits that put them there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cover/cover_bytes.h"

// Everything a PICTURE block says besides its bytes.
struct PictureFacts {
  uint32_t type = 0;
  std::string mimeType;
  std::string description;  // UTF-8
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t colors = 0;
};

struct PictureEntry {
  PictureFacts facts;
  std::shared_ptr<CoverBytes> bytes;  // never null
};
using PictureList = std::vector<PictureEntry>;

// A shared handle on bytes someone else owns and keeps alive as long as the handle is used.
std::shared_ptr<CoverBytes> BorrowedBytes(CoverBytes& bytes);

enum class PictureOpKind { kSet, kRemoveOne, kRemoveType };

// kSet: `facts` and `bytes` take the place of the first picture of facts.type, or are appended;
// with keepDescription the replaced picture's description stays. kRemoveOne: the first picture
// with these facts, size and checksum goes. kRemoveType: every picture of facts.type goes.
struct PictureOp {
  PictureOpKind kind = PictureOpKind::kSet;
  PictureFacts facts;
  std::shared_ptr<CoverBytes> bytes;
  bool keepDescription = false;
  uint32_t size = 0;
  uint64_t checksum = 0;
};

// The op that removes `entry` alone.
PictureOp RemovalOf(const PictureEntry& entry);

// Whether a picture with these facts and bytes is the one `removal` names.
bool IsNamedBy(const PictureOp& removal, const PictureFacts& facts, const void* data,
               uint32_t size);

// Applies `op` to `pictures`; false when it found nothing to change.
bool ApplyPictureOp(PictureList& pictures, const PictureOp& op);

// Same facts and same bytes, picture for picture.
bool SamePictures(const PictureList& a, const PictureList& b);
bool SamePicture(const PictureFacts& facts, const void* data, uint32_t size,
                 const PictureFacts& otherFacts, const CoverBytes& otherBytes);

// The index of the first picture of `type`, or the list's size when there is none.
size_t FirstOfType(const PictureList& pictures, uint32_t type);
