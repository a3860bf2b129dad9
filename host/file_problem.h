// Why a file cannot be used, in the words of the host's messages. The plug-in answers only
// with a result code, so after a failure the host probes the file and its folder the way
// the plug-in uses them and names what it finds.
#pragma once

#include <cstdint>
#include <string>

// What stands at the path when it is not a regular file, such as "no such file", "is a
// folder", "a broken symbolic link" or "not a regular file (a named pipe)"; empty for a
// regular file, through links too.
std::string FileKindProblem(const std::string& path);

// True when the name reaches the plug-in as UTF-16 and comes back as the same bytes.
bool NameCanBePassed(const std::string& path);

// Why a failed commit could not write the file: the file cannot be opened for writing, no
// file can be made in its folder (where the plug-in keeps the journal of each commit), or
// the disk is full. `newBytes` is what the change adds. Empty when no reason was found. Only
// called after a failure: it creates and removes a probe file beside the file.
std::string WriteProblem(const std::string& path, uint64_t newBytes);

// The whole file into `bytes`, reading no more than `limit` bytes; on failure the reason.
bool ReadFileOrReason(const std::string& path, size_t limit, std::string& bytes,
                      std::string& reason);

// Creates or replaces the file with `bytes`; on failure the reason, and nothing is left at
// the path that this call wrote.
bool WriteFileOrReason(const std::string& path, const std::string& bytes, std::string& reason);
