// Where TagFile puts the journal of a file, for the tests of tagfile/: the journal name of the
// canonical path, long names and other spellings of one file included. It is header-only
// because the support library does not link tagfile/; only programs that do include it.
// JournalName (flac_readback.h) is the short-name form the module's tests use.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "core/unicode.h"
#include "platform/files.h"
#include "tagfile/journal.h"

// The journal's name for the file at a UTF-8 path, as TagFile finds it; the path itself when
// it has no canonical form.
inline std::string JournalOf(const std::string& path) {
  Utf16String canonical;
  if (!CanonicalPath(Utf16FromUtf8(path).c_str(), canonical, nullptr)) return path;
  std::string name;
  const Utf16String journal = JournalPathOf(canonical);
  Utf16ToPath(journal.data(), journal.size(), name);
  return name;
}

// True when anything stands at a UTF-8 path, a dangling link included.
inline bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(
      std::filesystem::symlink_status(std::filesystem::u8path(path), error));
}
