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
    TagResultFailed = 1,       // the call could not do its work; ITagStatus says why
    TagResultNotOffered = 3,   // a reserved operation
    TagResultNotHandled = 5,   // no readable field, or a field that cannot take a value
    TagResultWrongKind = 6,    // a text tag written with another kind
    TagResultNoValue = 8,      // absent, empty or unconvertible value; nothing to remove
    TagResultUnsupported = 9,  // no field name; or an integer written badly
};

// Why the last call on an object did not do its work, as ITagStatus reports it (see
// tessary_plugin.h). New codes may be added; a host shows the text for any it does not know.
typedef uint32_t TagReason;
TESSARY_ENUM(TagReason){
    TagReasonNone = 0,              // the call did its work
    TagReasonNotFound = 1,          // no file at the path (or a part of it is missing)
    TagReasonAccessDenied = 2,      // the system refused access to the file or its folder
    TagReasonReadOnly = 3,          // the file, or its volume, is read only
    TagReasonInUse = 4,             // another program holds the file open and shares it with no one
    TagReasonHeldByWriter = 5,      // another writer held the file's lock past the wait
    TagReasonNoSpace = 6,           // the disk (or the quota) is full
    TagReasonNotFlac = 7,           // not a native FLAC stream (Ogg FLAC included)
    TagReasonDamagedMetadata = 8,   // metadata libFLAC cannot read; block and offset say where
    TagReasonNameTooLong = 9,       // the path, or a name in it, is too long for the system
    TagReasonJournalObstacle = 10,  // something that is not our journal stands at its name
    TagReasonFileReplaced = 11,     // the path leads to another file than the one opened
    TagReasonStillBeingWritten = 12,  // another program is writing the file
    TagReasonOutOfMemory = 13,
    TagReasonValueNotAllowed = 14,    // the value cannot be stored in this tag
    TagReasonNotAFile = 15,           // a folder, a device or a pipe
    TagReasonReadError = 16,          // the system failed a read
    TagReasonWriteError = 17,         // the system failed a write or a flush
    TagReasonJournalUnreadable = 18,  // a journal of a cut-short commit cannot be read or applied;
                                      // the file may be torn until it is
    TagReasonNoFileOpen = 19,         // no file is open, or the last open failed
    TagReasonObjectBusy = 20,         // another call on the same object was running
    TagReasonNoValue = 21,            // the tag has no value, or there was nothing to remove
    TagReasonNoSuchTag = 22,          // the identifier names no tag this call can handle
    TagReasonWrongKind = 23,          // a value of the wrong kind or size for the tag
    TagReasonNotOffered = 24,         // a reserved operation
    TagReasonUnexpected = 25,         // a failure no other code describes; see the text
};

// What the last successful commit (CommitTags or CloseFile) did to the file.
typedef uint32_t TagCommitOutcome;
TESSARY_ENUM(TagCommitOutcome){
    TagCommitNothingToWrite = 0,  // no change was pending, or the file held it already
    TagCommitInPlace = 1,         // the metadata was rewritten in place, the audio not moved
    TagCommitRewritten = 2,       // the whole file was written anew
};

// Filled by ITagStatus::GetLastFailure. The host sets recordSize to sizeof(TagFailureRecord)
// first; the plug-in fills no more than that many bytes.
typedef struct TagFailureRecord {
  uint32_t recordSize;
  TagReason reason;
  uint32_t systemError;  // errno, or GetLastError on Windows; 0 when the system said nothing
  int32_t block;         // damaged metadata: the index of the block, -1 when not known
  int64_t offset;        // damaged metadata: the file offset of the bad byte, -1 when not known
} TagFailureRecord;

// How text crosses ITagMetadata: UTF-8 bytes, or UTF-16 code units as everywhere else. Text
// handed in ends at its first NUL of that width; text handed out carries no terminator.
typedef uint32_t TagTextEncoding;
TESSARY_ENUM(TagTextEncoding){
    TagTextUtf8 = 1,
    TagTextUtf16 = 2,
};

// Which text of a picture ITagMetadata::GetPictureText gives.
typedef uint32_t TagPictureText;
TESSARY_ENUM(TagPictureText){
    TagPictureMimeType = 1,     // ASCII, as the file stores it
    TagPictureDescription = 2,  // UTF-8 in the file
};

// Filled by ITagMetadata::GetPicture. The host sets recordSize to sizeof(TagPictureRecord)
// first; the plug-in fills no more than that many bytes.
typedef struct TagPictureRecord {
  uint32_t recordSize;
  uint32_t pictureType;  // FLAC's picture types: 0 other, 3 front cover, 4 back cover, ...
  uint32_t width;        // in pixels, as the file stores them (0 when not known)
  uint32_t height;
  uint32_t depth;     // bits per pixel
  uint32_t colors;    // colours of an indexed picture, 0 for others
  uint32_t dataSize;  // the picture's bytes
} TagPictureRecord;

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
TESSARY_STATIC_ASSERT(sizeof(TagFailureRecord) == 24 && offsetof(TagFailureRecord, offset) == 16,
                      "the failure record is five fields, its offset aligned on every system");
TESSARY_STATIC_ASSERT(sizeof(TagPictureRecord) == 7 * sizeof(uint32_t),
                      "the picture record is seven 32-bit fields");
TESSARY_STATIC_ASSERT(sizeof(TagId) == 4 && sizeof(TagValueKind) == 4 && sizeof(TagResult) == 4,
                      "identifiers, kinds and results are 32 bits wide");
