// Tag identifiers, value kinds and result codes that the host and the plug-in exchange.
// Every one of them is 32 bits wide.
#pragma once

#include <cstdint>

typedef uint32_t TagId;

enum : TagId {
  TagIdAlbum = 0,
  TagIdArtist = 1,
  TagIdGenre = 3,
  TagIdTitle = 4,
  TagIdDate = 5,
  TagIdDuration = 6,
  TagIdTrackNumber = 7,
  TagIdCover = 10,
  TagIdMood = 13,
  TagIdCustom = 14,
  TagIdRating = 15,
  TagIdTempo = 16,
  TagIdArtistAlias1 = 21,
  TagIdArtistAlias2 = 22,
};

// How a value crosses the interface: UTF-16 little-endian text, or a little-endian integer
// of 4 or 8 bytes.
typedef uint32_t TagValueKind;
enum : TagValueKind {
  TagValueKindText = 1,
  TagValueKindInteger = 2,
};

typedef uint32_t TagResult;
enum : TagResult {
  TagResultOk = 0,
  TagResultFailed = 1,       // open or close could not do its work
  TagResultNotOffered = 3,   // a reserved operation
  TagResultNotHandled = 5,   // no readable field, or a field that cannot take a value
  TagResultWrongKind = 6,    // a text tag written with another kind
  TagResultNoValue = 8,      // absent, empty or unconvertible value; nothing to remove
  TagResultUnsupported = 9,  // no field name; or an integer written badly
};

static_assert(sizeof(TagId) == 4 && sizeof(TagValueKind) == 4 && sizeof(TagResult) == 4,
              "identifiers, kinds and results are 32 bits wide");
