// The text unit, tag identifiers, value kinds and result codes that the host and the plug-in
// exchange. Identifiers, kinds and results are 32 bits wide.
#pragma once

#include <cstdint>

// Text crosses the interface as UTF-16 code units in the system's byte order, which is
// little-endian on every system the plug-in runs on: Utf16Char is wchar_t on Windows and
// char16_t elsewhere, 16 bits wide on both. TESSARY_UTF16("...") makes a literal of them.
#ifdef _WIN32
typedef wchar_t Utf16Char;
#define TESSARY_UTF16_PASTE(s) L##s
#else
typedef char16_t Utf16Char;
#define TESSARY_UTF16_PASTE(s) u##s
#endif
#define TESSARY_UTF16(s) TESSARY_UTF16_PASTE(s)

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

static_assert(sizeof(Utf16Char) == 2, "text is 16-bit code units");
static_assert(sizeof(TagId) == 4 && sizeof(TagValueKind) == 4 && sizeof(TagResult) == 4,
              "identifiers, kinds and results are 32 bits wide");
