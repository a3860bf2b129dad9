// What the host says of paths that no plug-in is asked about: an entry of a folder walk, a
// name no plug-in takes, an image or tags file the host reads or writes itself. FLAC files
// are the plug-in's to judge; nothing here reads one.
#pragma once

#include <cstddef>
#include <string>

// What stands at the path when it is not a regular file, such as "no such file", "is a
// folder", "a broken symbolic link" or "not a regular file (a named pipe)"; empty for a
// regular file, through links too.
std::string FileKindProblem(const std::string& path);

// True when the name reaches the plug-in as UTF-16 and comes back as the same bytes.
bool NameCanBePassed(const std::string& path);

// The whole file into `bytes`, reading no more than `limit` bytes; on failure the reason.
bool ReadFileOrReason(const std::string& path, size_t limit, std::string& bytes,
                      std::string& reason);

// Creates or replaces the file with `bytes`; on failure the reason, and nothing is left at
// the path that this call wrote.
bool WriteFileOrReason(const std::string& path, const std::string& bytes, std::string& reason);
