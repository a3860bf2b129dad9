// Which system the code runs on, for the few tests and messages that must know.
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
constexpr bool kIsWindows = true;
#else
constexpr bool kIsWindows = false;
#endif

// The file system's identity of the file at a UTF-8 path (inode on Linux, file index on
// Windows); 0 when it cannot be read.
uint64_t FileIndexAt(const std::string& path);

// True when the process may write files regardless of their permission bits (root).
bool IgnoresFilePermissions();

// Makes a named pipe (FIFO) at a UTF-8 path, for tests; false where there are none.
bool MakeNamedPipe(const std::string& path);

// Hands the file at a UTF-8 path to another user (root only, and not on Windows); false when
// that cannot be done here.
bool GiveToAnotherUser(const std::string& path);

// Lets the file's group write it; false where there are no such bits (Windows).
bool LetGroupWrite(const std::string& path);

// Changes the current folder; true on success.
bool ChangeFolder(const std::string& path);

// Sets (or with a null value, removes) an environment variable of this process.
bool SetEnvironmentValue(const char* name, const char* value);
