// Where the journal of a file lies: beside the file, named after its canonical path, so that
// every spelling of one file (links, short names, relative paths) finds the same journal. A
// name that would pass the file system's limit gets a short form made from a hash of the
// canonical path instead, in the same folder.
#pragma once

#include "core/unicode.h"

// How the file system counts a name against its limit of 255: in UTF-8 bytes (Linux) or in
// UTF-16 code units (Windows).
enum class NameMeasure { kUtf8Bytes, kUtf16Units };

// The journal's path for the file whose canonical (absolute, links resolved) path is given.
// "<canonical>.metadata_edit" when its last component fits the limit, else
// "<folder>/.tessary-<16 hex digits>.metadata_edit". Folder separators are '/' and, under
// kUtf16Units, '\\' as well.
Utf16String JournalPathFor(const Utf16String& canonicalPath, NameMeasure measure);
