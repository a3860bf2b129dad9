// Files named by UTF-8 paths: what stands at a path, and whole-file reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class PathKind { kMissing, kRegularFile, kDirectory, kOther };

PathKind KindOfPath(const std::string& path);
bool PathIsPresent(const std::string& path);

// True when both paths exist and name one file, through links or other spellings too.
bool IsSameFile(const std::string& a, const std::string& b);

// The whole file into `bytes`; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Up to `count` bytes from the start of the file; false when it cannot be opened or read.
bool ReadFileStart(const std::string& path, size_t count, std::string& bytes);

// Up to `count` bytes from `offset` on (offsets up to 2 GiB); false as above.
bool ReadFileRange(const std::string& path, uint32_t offset, size_t count, std::string& bytes);
