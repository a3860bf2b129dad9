// AVIF: an ISO-BMFF file whose top-level "meta" box names a primary item ("pitm") and
// associates properties with items ("iprp": "ipco" holds them, "ipma" links them). The size
// comes from the primary item's "ispe", the depth from its "pixi". The box path is fixed, so
// the walk is flat loops over one container at a time and never recurses.
#include "core/image_sniff.h"

#include <cstddef>
#include <cstring>

#include "core/byte_order.h"

namespace {

const uint32_t kBoxHeaderLength = 8;
const uint32_t kLargeBoxHeaderLength = 16;
// Version (1) and flags (3) at the start of a FullBox body.
const uint32_t kFullBoxHeaderLength = 4;
// Major brand and minor version, before the compatible brands.
const uint32_t kFtypFixedLength = 8;
// ipma flag bit 0: property indices take 15 bits (in 2 bytes) instead of 7 (in 1).
const uint32_t kIpmaLargeIndices = 1;

bool IsType(const uint8_t* fourCc, const char* type) {
  return std::memcmp(fourCc, type, 4) == 0;
}

bool IsAvifBrand(const uint8_t* brand) {
  return IsType(brand, "avif") || IsType(brand, "avis");
}

// Where a box's declared size ends it, measured from its first byte and not yet compared with
// the bytes at hand: size 0 runs to the end of `available`, size 1 is followed by a 64-bit
// size. False when even the header is not there.
bool DeclaredBoxSize(const uint8_t* p, uint32_t available, uint64_t& size, uint32_t& header) {
  if (available < kBoxHeaderLength) return false;
  size = BigEndian32(p);
  header = kBoxHeaderLength;
  if (size == 1) {
    if (available < kLargeBoxHeaderLength) return false;
    size = BigEndian64(p + kBoxHeaderLength);
    header = kLargeBoxHeaderLength;
  } else if (size == 0) {
    size = available;
  }
  return true;
}

struct Box {
  const uint8_t* type = nullptr;
  const uint8_t* body = nullptr;
  uint32_t bodySize = 0;
};

// The boxes that fill one container, one after another. Next() is false at the end and for
// a box that does not fit inside the container; failed() tells the two apart.
class BoxWalk {
 public:
  BoxWalk(const uint8_t* data, uint32_t count) : p_(data), remaining_(count) {}

  bool Next(Box& box) {
    if (failed_ || remaining_ == 0) return false;
    uint64_t size = 0;
    uint32_t header = 0;
    // Both compared in 64 bits, so a 64-bit size cannot wrap into a small step.
    if (!DeclaredBoxSize(p_, remaining_, size, header) || size < header || size > remaining_) {
      failed_ = true;
      return false;
    }
    box.type = p_ + 4;
    box.body = p_ + header;
    box.bodySize = uint32_t(size) - header;
    p_ += size;
    remaining_ -= uint32_t(size);
    return true;
  }

  bool failed() const { return failed_; }

 private:
  const uint8_t* p_;
  uint32_t remaining_;
  bool failed_ = false;
};

// The first box of `type` in a container; false when there is none or a box before it does
// not fit.
bool FindBox(const uint8_t* data, uint32_t count, const char* type, Box& found) {
  BoxWalk walk(data, count);
  Box box;
  while (walk.Next(box)) {
    if (IsType(box.type, type)) {
      found = box;
      return true;
    }
  }
  return false;
}

// A FullBox body with its version and flags read off.
struct FullBox {
  uint8_t version = 0;
  uint32_t flags = 0;
  const uint8_t* fields = nullptr;
  uint32_t fieldsSize = 0;
};

bool ReadFullBox(const Box& box, FullBox& full) {
  if (box.bodySize < kFullBoxHeaderLength) return false;
  full.version = box.body[0];
  full.flags = BigEndian32(box.body) & 0xFFFFFF;
  full.fields = box.body + kFullBoxHeaderLength;
  full.fieldsSize = box.bodySize - kFullBoxHeaderLength;
  return true;
}

bool ReadPrimaryItem(const Box& pitm, uint32_t& item) {
  FullBox full;
  if (!ReadFullBox(pitm, full)) return false;
  if (full.version == 0) {
    if (full.fieldsSize < 2) return false;
    item = BigEndian16(full.fields);
  } else {
    if (full.fieldsSize < 4) return false;
    item = BigEndian32(full.fields);
  }
  return true;
}

// The property indices that one ipma entry gives its item, as they lie in the box.
struct Associations {
  const uint8_t* entries = nullptr;
  uint32_t count = 0;
  bool largeIndices = false;
  uint32_t highestIndex = 0;

  uint32_t Index(uint32_t i) const {
    // The top bit marks the property as essential; it does not change which one is meant.
    return largeIndices ? BigEndian16(entries + size_t{2} * i) & 0x7FFF : entries[i] & 0x7Fu;
  }

  bool Contains(uint32_t index) const {
    for (uint32_t i = 0; i < count; ++i) {
      if (Index(i) == index) return true;
    }
    return false;
  }
};

enum class Lookup { kFound, kAbsent, kUnreadable };

// The entry of `item` in one ipma box. Entries behind it are not looked at; the entries
// before it must all lie inside the box.
Lookup FindAssociations(const Box& ipma, uint32_t item, Associations& found) {
  FullBox full;
  if (!ReadFullBox(ipma, full) || full.fieldsSize < 4) return Lookup::kUnreadable;
  const uint32_t idLength = full.version < 1 ? 2 : 4;
  const bool largeIndices = (full.flags & kIpmaLargeIndices) != 0;
  const uint32_t indexLength = largeIndices ? 2 : 1;
  const uint32_t entryCount = BigEndian32(full.fields);
  const uint8_t* p = full.fields + 4;
  uint32_t remaining = full.fieldsSize - 4;
  for (uint32_t e = 0; e < entryCount; ++e) {
    if (remaining < idLength + 1) return Lookup::kUnreadable;
    const uint32_t id = idLength == 2 ? BigEndian16(p) : BigEndian32(p);
    const uint32_t associationCount = p[idLength];
    // At most 255 associations of 2 bytes each: the product cannot wrap.
    const uint32_t length = idLength + 1 + associationCount * indexLength;
    if (remaining < length) return Lookup::kUnreadable;
    if (id == item) {
      found.entries = p + idLength + 1;
      found.count = associationCount;
      found.largeIndices = largeIndices;
      found.highestIndex = 0;
      for (uint32_t i = 0; i < associationCount; ++i) {
        if (found.Index(i) > found.highestIndex) found.highestIndex = found.Index(i);
      }
      return Lookup::kFound;
    }
    p += length;
    remaining -= length;
  }
  return Lookup::kAbsent;
}

// ipco and the primary item's associations from the first ipma box that lists the item.
bool ReadItemProperties(const Box& iprp, uint32_t item, Box& ipco, Associations& associations) {
  bool haveIpco = false;
  bool haveAssociations = false;
  BoxWalk walk(iprp.body, iprp.bodySize);
  Box box;
  while (!(haveIpco && haveAssociations) && walk.Next(box)) {
    if (!haveIpco && IsType(box.type, "ipco")) {
      ipco = box;
      haveIpco = true;
    } else if (!haveAssociations && IsType(box.type, "ipma")) {
      const Lookup lookup = FindAssociations(box, item, associations);
      if (lookup == Lookup::kUnreadable) return false;
      haveAssociations = lookup == Lookup::kFound;
    }
  }
  return haveIpco && haveAssociations;
}

// ispe: width and height, 32 bits each. A version this reader does not know leaves it unread.
bool ReadImageSpatialExtents(const Box& ispe, bool& known, uint32_t& width, uint32_t& height) {
  FullBox full;
  if (!ReadFullBox(ispe, full)) return false;
  known = full.version == 0;
  if (!known) return true;
  if (full.fieldsSize < 8) return false;
  width = BigEndian32(full.fields);
  height = BigEndian32(full.fields + 4);
  return true;
}

// pixi: a channel count, then the bits of each channel, which add up to the depth.
bool ReadPixelInformation(const Box& pixi, bool& known, uint32_t& depth) {
  FullBox full;
  if (!ReadFullBox(pixi, full)) return false;
  known = full.version == 0;
  if (!known) return true;
  if (full.fieldsSize < 1) return false;
  const uint32_t channels = full.fields[0];
  if (full.fieldsSize - 1 < channels) return false;
  depth = 0;
  for (uint32_t c = 0; c < channels; ++c) depth += full.fields[1 + c];
  return true;
}

}  // namespace

bool HasAvifSignature(const uint8_t* data, uint32_t count) {
  if (data == nullptr || count < kBoxHeaderLength || !IsType(data + 4, "ftyp")) return false;
  uint64_t size = 0;
  uint32_t header = 0;
  if (!DeclaredBoxSize(data, count, size, header)) return false;
  // The brands that both the box and the data hold; a box cut short still shows its first.
  const uint64_t end = size < count ? size : count;
  for (uint64_t at = header; at + 4 <= end; at += 4) {
    // The minor version sits between the major and the compatible brands.
    if (at == header + 4) continue;
    if (IsAvifBrand(data + at)) return true;
  }
  return false;
}

bool ReadAvifInfo(const uint8_t* data, uint32_t count, ImageInfo& info) {
  if (!HasAvifSignature(data, count)) return false;
  BoxWalk top(data, count);
  Box ftyp;
  if (!top.Next(ftyp) || ftyp.bodySize < kFtypFixedLength) return false;

  Box metaBox;
  FullBox meta;
  if (!FindBox(data, count, "meta", metaBox) || !ReadFullBox(metaBox, meta)) return false;
  Box pitm;
  Box iprp;
  uint32_t primaryItem = 0;
  if (!FindBox(meta.fields, meta.fieldsSize, "pitm", pitm) || !ReadPrimaryItem(pitm, primaryItem) ||
      !FindBox(meta.fields, meta.fieldsSize, "iprp", iprp)) {
    return false;
  }
  Box ipco;
  Associations associations;
  if (!ReadItemProperties(iprp, primaryItem, ipco, associations)) return false;

  // Properties are numbered from 1 in their order inside ipco; of the ispe and pixi boxes that
  // the primary item is associated with, the first of each in that order counts. The walk
  // stops at the highest index the item names (at most 2^15 - 1), however long ipco is.
  bool haveSize = false;
  bool haveDepth = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  BoxWalk walk(ipco.body, ipco.bodySize);
  Box property;
  for (uint32_t index = 1; index <= associations.highestIndex && !(haveSize && haveDepth);
       ++index) {
    if (!walk.Next(property)) {
      if (walk.failed()) return false;
      break;  // an index past the last property names nothing
    }
    const bool ispe = !haveSize && IsType(property.type, "ispe");
    const bool pixi = !haveDepth && IsType(property.type, "pixi");
    if (!(ispe || pixi) || !associations.Contains(index)) continue;
    bool known = false;
    if (ispe) {
      if (!ReadImageSpatialExtents(property, known, width, height)) return false;
      haveSize = known;
    } else {
      if (!ReadPixelInformation(property, known, depth)) return false;
      haveDepth = known;
    }
  }
  if (!haveSize) return false;
  info.width = width;
  info.height = height;
  info.depth = haveDepth ? depth : 0;
  info.colors = 0;
  return true;
}
