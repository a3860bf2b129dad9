/*
 * Works out the name an earlier commit's journal would have and checks only whether something
 * stands there.
 */
#include "host/pending_journal.h"

#include "core/journal_name.h"
#include "core/unicode.h"
#include "platform/files.h"

const char kJournalStandsReason[] =
    "the journal of an earlier commit stands beside the file (the commit was cut short, or its "
    "journal could not be removed); the next command that opens the file without --dry-run "
    "settles it";

bool JournalStandsBeside(const std::string& path) {
  const Utf16String wide = PathToUtf16(path);
  Utf16String canonical;
  // The journal is named from the canonical path, so the path as typed would not do.
  if (!CanonicalPath(wide.c_str(), canonical, nullptr)) return false;
  const Utf16String journal = JournalPathFor(canonical, FileNameMeasure());
  return PathExists(journal.c_str());
}
