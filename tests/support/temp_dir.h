// A scratch folder per test, removed with everything in it when the test ends.
#pragma once

#include <string>

#include "core/unicode.h"

// Moves the file's modification time a day and more into the past, so that a test can tell
// whether anything wrote to it since.
void SetOldModificationTime(const std::string& path);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // UTF-8 path of `name` inside the folder.
  std::string File(const std::string& name) const;
  // The same as the UTF-16 path the plug-in takes.
  Utf16String WidePath(const std::string& name) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
