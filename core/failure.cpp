/*
 * Turns a Failure into one line of English text. A table pairs reasons with fixed wordings, a
 * reason without a row is reported by its number, and damaged metadata also gets the position of
 * the damage where one is given.
 */
#include "core/failure.h"

namespace {

struct Wording {
  TagReason reason;
  const char* text;
};

// Rows are matched by their reason and not by position, so their order is free. A reason should
// have one row: the search runs through the whole table, and a later duplicate would win.
const Wording kWordings[] = {
    {TagReasonNotFound, "no such file"},
    {TagReasonAccessDenied, "permission denied"},
    {TagReasonReadOnly, "the file is read only"},
    {TagReasonInUse, "another program has the file open and shares it with no one"},
    {TagReasonHeldByWriter, "another writer held the file for too long"},
    {TagReasonNoSpace, "no space left on device"},
    {TagReasonNotFlac, "not a FLAC file"},
    {TagReasonDamagedMetadata, "the FLAC metadata is damaged"},
    {TagReasonNameTooLong, "file name too long"},
    {TagReasonJournalObstacle,
     "something the plug-in did not write stands at the name of the file's journal"},
    {TagReasonFileReplaced, "the file was replaced or moved since it was opened"},
    {TagReasonStillBeingWritten, "another program is still writing the file"},
    {TagReasonOutOfMemory, "out of memory"},
    {TagReasonValueNotAllowed, "value not allowed for this tag"},
    {TagReasonNotAFile, "not a regular file"},
    {TagReasonReadError, "the file could not be read (input/output error)"},
    {TagReasonWriteError, "the file could not be written"},
    {TagReasonJournalUnreadable,
     "the journal of a commit that was cut short cannot be read or applied; the file may be "
     "damaged until it is"},
    {TagReasonNoFileOpen, "no file is open"},
    {TagReasonObjectBusy, "another call on the same plug-in object was running"},
    {TagReasonNoValue, "the tag has no value"},
    {TagReasonNoSuchTag, "no such tag"},
    {TagReasonWrongKind, "value of the wrong kind for this tag"},
    {TagReasonNotOffered, "the operation is not offered"},
    {TagReasonUnexpected, "the plug-in failed unexpectedly"},
};

}  // namespace

std::string FailureText(const Failure& failure) {
  if (!failure.Failed()) return std::string();
  // The numbered fallback is set first and overwritten by a matching row, so a reason added
  // without a wording still gives usable text.
  std::string text = "the plug-in failed (reason " + std::to_string(failure.reason) + ")";
  for (const Wording& wording : kWordings) {
    if (wording.reason == failure.reason) text = wording.text;
  }
  // A negative block or offset means that part is not given, while 0 is a real position. Block 2
  // with offset 130 ends the text in "(block 2, byte 130)", and offset 130 alone in "(byte 130)";
  // with neither, no brackets are added.
  if (failure.reason == TagReasonDamagedMetadata && (failure.block >= 0 || failure.offset >= 0)) {
    text += " (";
    if (failure.block >= 0) text += "block " + std::to_string(failure.block);
    if (failure.block >= 0 && failure.offset >= 0) text += ", ";
    if (failure.offset >= 0) text += "byte " + std::to_string(failure.offset);
    text += ")";
  }
  return text;
}
