/*
 * Helpers for tests that touch the file system or the process, written once on Win32 calls and
 * once on POSIX calls, with _WIN32 choosing the half compiled. Paths arrive in UTF-8, which the
 * Windows half widens to UTF-16 before use.
 */
#include "support/system.h"

#include "core/unicode.h"

#ifdef _WIN32
#include <windows.h>

uint64_t FileIndexAt(const std::string& path) {
  const Utf16String wide = Utf16FromUtf8(path);
  // Access 0 is enough to query attributes, and backup semantics let a folder be opened too.
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  // The two 32-bit halves make one number: high 1 and low 2 give 0x100000002.
  return ok ? (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

bool IgnoresFilePermissions() {
  return false;
}

bool MakeNamedPipe(const std::string&) {
  return false;
}

bool GiveToAnotherUser(const std::string&) {
  return false;
}

bool LetGroupWrite(const std::string&) {
  return false;
}

bool ChangeFolder(const std::string& path) {
  return SetCurrentDirectoryW(Utf16FromUtf8(path).c_str()) != 0;
}

bool SetEnvironmentValue(const char* name, const char* value) {
  // An assignment with nothing after the equals sign removes the variable, which serves a null
  // value.
  const Utf16String assignment = Utf16FromUtf8(std::string(name) + "=" + (value ? value : ""));
  return _wputenv(assignment.c_str()) == 0;
}

#else
#include <sys/stat.h>
#include <unistd.h>

uint64_t FileIndexAt(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

bool IgnoresFilePermissions() {
  return ::geteuid() == 0;
}

bool MakeNamedPipe(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

bool GiveToAnotherUser(const std::string& path) {
  constexpr uid_t kNobody = 65534;
  // lchown changes a link itself, not its target.
  return ::geteuid() == 0 && ::lchown(path.c_str(), kNobody, kNobody) == 0;
}

bool LetGroupWrite(const std::string& path) {
  struct stat info;
  // The current mode is read first so that the other permission bits stay.
  return ::stat(path.c_str(), &info) == 0 && ::chmod(path.c_str(), info.st_mode | S_IWGRP) == 0;
}

bool ChangeFolder(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

bool SetEnvironmentValue(const char* name, const char* value) {
  return value ? ::setenv(name, value, 1) == 0 : ::unsetenv(name) == 0;
}

#endif
