// Rewriting a whole file through "<path>.metadata_edit" when the new metadata does not fit.
#pragma once

#include <FLAC++/metadata.h>

#include <cstdio>

#include "platform/text.h"
#include "tagfile/stdio_callbacks.h"

// Opens the temporary file beside `path`, first removing whatever stands at that name, and
// creating it exclusively so that a planted link cannot redirect the write.
bool OpenTempFile(const Utf16String& path, FileStream& stream, Utf16String& tempPath);

// Closes the temporary stream, if any, and removes the temporary file.
void DiscardTempFile(FileStream& stream, const Utf16String& tempPath);

// Closes the temporary stream and copies the temporary file over `path`. The temporary file
// is removed only when the copy succeeded; otherwise it stays as the complete new file.
bool ReplaceFromTempFile(const Utf16String& path, FileStream& stream,
                         const Utf16String& tempPath);

// Writes the chain with the audio of `edited` into the temporary file and copies it over
// `path`. Closes `edited`. True when the file now holds the new metadata.
bool RewriteThroughTempFile(const Utf16String& path, FLAC::Metadata::Chain& chain,
                            FileStream& edited);
