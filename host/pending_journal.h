// Whether the journal of an earlier commit, found by the file's canonical path, stands beside
// the file: a commit cut short, or one whose journal could not be removed. Only a dry run
// asks, because the plug-in's open settles such a journal, finishing the commit into the file;
// nothing here opens or reads the file or the journal.
#pragma once

#include <string>

// The host's words for a file whose journal stands beside it.
extern const char kJournalStandsReason[];

// True when something stands at the name of the file's journal. False when nothing does, or
// when the file cannot be reached by its path (the plug-in then says why).
bool JournalStandsBeside(const std::string& path);
