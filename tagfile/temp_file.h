// Rewriting a whole file through "<path>.metadata_edit" when the new metadata does not fit.
#pragma once

#include <FLAC++/metadata.h>

#include <cstdio>

#include "platform/text.h"
#include "tagfile/stdio_callbacks.h"

// "<path>.metadata_edit": beside the edited file and named after it.
Utf16String TempFilePath(const Utf16String& path);

// Opens the temporary file beside `path`, first removing whatever stands at that name, and
// creating it exclusively so that a planted link cannot redirect the write.
bool OpenTempFile(const Utf16String& path, FileStream& stream, Utf16String& tempPath);

// Closes the temporary stream, if any, and removes the temporary file.
void DiscardTempFile(FileStream& stream, const Utf16String& tempPath);

// Puts a stream still in the slot on disk and closes it (an incomplete file is removed and
// false returned), then copies the temporary file over `path`. The temporary file is removed
// only when the copy succeeded; otherwise it stays as the complete new file.
bool ReplaceFromTempFile(const Utf16String& path, FileStream& stream, const Utf16String& tempPath);

enum class RewriteResult {
  kWritten,      // `path` holds the new file; the temporary file is gone
  kNotWritten,   // `path` is as it was; no temporary file is left
  kCopyPending,  // the copy back failed: the temporary file holds the complete new file and
                 // `path` may be half written, so the copy has to be made again
};

// Writes the chain with the audio of `edited` into the temporary file, puts that on disk,
// and copies it over `path`. Closes `edited` in every case.
RewriteResult RewriteThroughTempFile(const Utf16String& path, FLAC::Metadata::Chain& chain,
                                     FileStream& edited);
