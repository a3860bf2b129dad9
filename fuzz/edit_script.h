// The layout of an edit_session_fuzz input, shared by the target and the seed maker.
//
//   bytes 0-1   file length L, little-endian (cut to what the input holds)
//   next L      the file
//   the rest    the script: operations one after another, each an opcode byte (taken
//               modulo kEditOpCount) followed by its operands, as listed below. An operand
//               that runs past the end of the input reads as zero bytes; the script ends
//               with the input.
#pragma once

#include <cstdint>

enum EditOp : uint8_t {
  kSetText,     // id, n, n bytes: SetTagValue(id % 24, text, bytes, n)
  kSetInteger,  // id, w, 4 + w % 5 bytes: SetTagValue(id % 24, integer, bytes, 4 + w % 5)
  kSetAnyKind,  // id, kind, n, n bytes: SetTagValue(id % 24, kind % 4, bytes, n)
  kRemove,      // id, how: SetTagValue(id % 24, how >> 1, how & 1 ? buffer : null, 0)
  kCoverBytes,  // n (2 bytes, little-endian), n bytes: the cover set to those bytes
  kCoverPng,    // width, height, colour type: a valid PNG header made by the target
  kCoverJpeg,   // width, height, components: a valid JPEG header made by the target
  kCoverClear,  // SetTagValue(10, 0, null, 0)
  kGiveBack,    // id: the value read from the object is written back unchanged
  kCommit,      // CommitTags
  kClose,       // CloseFile
  kReopen,      // OpenFile with the same file
  // Through ITagMetadata; a name is one of eight (kNames in the target) chosen by its byte.
  kSetComment,   // name, count, then count times n, n bytes: SetComment(name, values)
  kAddComment,   // name, n, n bytes: AddComment(name, value)
  kRemoveName,   // name: RemoveComment(name)
  kRemoveAll,    // RemoveAllComments
  kSetPicture,   // type, width, height, n, n bytes (description): SetPicture of a PNG
  kRemoveIndex,  // index: RemovePicture(index)
  kRemoveType,   // type: RemovePictures(type)
  kEditOpCount
};
