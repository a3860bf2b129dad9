// The text unit, tag identifiers, value kinds, result codes and the two records that the host
// and the plug-in exchange. Identifiers, kinds and results are 32 bits wide. Plain data only,
// so that a host written in C can include this file too.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
// The enumerations' type is fixed in C++; in C their values are the same int constants.
#define TESSARY_ENUM(type) enum : type
#define TESSARY_STATIC_ASSERT static_assert
#else
#include <stddef.h>
#include <stdint.h>
#ifndef _WIN32
#include <uchar.h>
#endif
#define TESSARY_ENUM(type) enum
#define TESSARY_STATIC_ASSERT _Static_assert
#endif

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

TESSARY_ENUM(TagId){
    TagIdAlbum = 0,         TagIdArtist = 1,        TagIdGenre = 3,       TagIdTitle = 4,
    TagIdDate = 5,          TagIdDuration = 6,      TagIdTrackNumber = 7, TagIdCover = 10,
    TagIdMood = 13,         TagIdCustom = 14,       TagIdRating = 15,     TagIdTempo = 16,
    TagIdArtistAlias1 = 21, TagIdArtistAlias2 = 22,
};

// How a value crosses the interface: UTF-16 little-endian text, or a little-endian integer
// of 4 or 8 bytes.
typedef uint32_t TagValueKind;
TESSARY_ENUM(TagValueKind){
    TagValueKindText = 1,
    TagValueKindInteger = 2,
};

typedef uint32_t TagResult;
TESSARY_ENUM(TagResult){
    TagResultOk = 0,
    TagResultFailed = 1,       // open or close could not do its work
    TagResultNotOffered = 3,   // a reserved operation
    TagResultNotHandled = 5,   // no readable field, or a field that cannot take a value
    TagResultWrongKind = 6,    // a text tag written with another kind
    TagResultNoValue = 8,      // absent, empty or unconvertible value; nothing to remove
    TagResultUnsupported = 9,  // no field name; or an integer written badly
};

// Filled by GetInterfaceRecord: 16 (the record's size in bytes), 1, 0, 0.
typedef struct TagInterfaceRecord {
  uint32_t recordSize;
  uint32_t version;
  uint32_t reservedA;
  uint32_t reservedB;
} TagInterfaceRecord;

// Filled by GetPluginInfo. The strings belong to the module and stay valid while it is
// loaded; the host neither frees nor changes them.
typedef struct TagPluginInfo {
  const Utf16Char* fileFilter;
  const Utf16Char* description;
  const Utf16Char* displayName;
  uint8_t flagA;
  uint8_t flagB;
} TagPluginInfo;

// The records cross the boundary as raw memory, so their layout is part of the interface.
TESSARY_STATIC_ASSERT(sizeof(Utf16Char) == 2, "text is 16-bit code units");
TESSARY_STATIC_ASSERT(sizeof(TagInterfaceRecord) == 4 * sizeof(uint32_t),
                      "the interface record is four 32-bit fields");
TESSARY_STATIC_ASSERT(offsetof(TagPluginInfo, description) == sizeof(const Utf16Char*) &&
                          offsetof(TagPluginInfo, displayName) == 2 * sizeof(const Utf16Char*) &&
                          offsetof(TagPluginInfo, flagA) == 3 * sizeof(const Utf16Char*) &&
                          offsetof(TagPluginInfo, flagB) == offsetof(TagPluginInfo, flagA) + 1,
                      "the information record is three string pointers and two bytes");
TESSARY_STATIC_ASSERT(sizeof(TagId) == 4 && sizeof(TagValueKind) == 4 && sizeof(TagResult) == 4,
                      "identifiers, kinds and results are 32 bits wide");
