/*
 * Sets a file's permissions through the system's own calls and finds out what they allow by really
 * opening the file. On Windows, full denial and full access replace the file's access list, while
 * read-only and writable flip one attribute, so the two pairs act independently. Elsewhere all
 * four set the whole mode with chmod, and the last call wins. Handing a file over matters only for
 * root, whose bound body runs under another identity.
 */
#include "file_permissions.h"

#include "core/unicode.h"
#include "support/fault_conditions.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

namespace {

// A protected DACL in SDDL: nothing inherited from the folder takes its place.
bool SetAccess(const std::string& path, const wchar_t* sddl) {
  // The conversion allocates the descriptor, and LocalFree() must release it whether or not
  // setting it succeeds.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return false;
  }
  const Utf16String wide = Utf16FromUtf8(path);
  const bool set = SetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
  LocalFree(descriptor);
  return set;
}

bool SetReadOnlyAttribute(const std::string& path, bool readOnly) {
  const Utf16String wide = Utf16FromUtf8(path);
  // The current attributes are read first so that the change touches the read-only bit alone and
  // keeps the others.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted = readOnly ? attributes | FILE_ATTRIBUTE_READONLY
                                : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  return SetFileAttributesW(wide.c_str(), wanted) != 0;
}

}  // namespace

bool DenyAllAccess(const std::string& path) {
  // One entry that denies (D) generic all access (GA) to everyone (WD).
  return SetAccess(path, L"D:P(D;;GA;;;WD)");
}

bool AllowAllAccess(const std::string& path) {
  return SetAccess(path, L"D:P(A;;GA;;;WD)");
}

bool MakeReadOnly(const std::string& path) {
  return SetReadOnlyAttribute(path, true);
}

bool MakeWritable(const std::string& path) {
  return SetReadOnlyAttribute(path, false);
}

bool CanOpen(const std::string& path, bool forWriting) {
  const Utf16String wide = Utf16FromUtf8(path);
  // Sharing everything below keeps handles that are already open from causing a refusal through
  // this probe's own share mode.
  const DWORD access = GENERIC_READ | (forWriting ? GENERIC_WRITE : 0);
  const HANDLE file =
      CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool GiveToBoundIdentity(const std::string&) {
  return true;
}

#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool DenyAllAccess(const std::string& path) {
  return ::chmod(path.c_str(), 0) == 0;
}

bool AllowAllAccess(const std::string& path) {
  return ::chmod(path.c_str(), 0644) == 0;
}

bool MakeReadOnly(const std::string& path) {
  return ::chmod(path.c_str(), 0444) == 0;
}

bool MakeWritable(const std::string& path) {
  return ::chmod(path.c_str(), 0644) == 0;
}

bool CanOpen(const std::string& path, bool forWriting) {
  // O_NONBLOCK keeps the probe from waiting, for example on a FIFO that has no writer.
  const int fd = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The identity is the one the bound body finds itself running as.
bool GiveToBoundIdentity(const std::string& path) {
  if (::geteuid() != 0) return true;
  uid_t user = 0;
  gid_t group = 0;
  // The ids are read inside the body, where the changed identity is in force; outside it they
  // would still be root's.
  if (!RunPermissionBound([&] {
        user = ::geteuid();
        group = ::getegid();
      })) {
    return false;
  }
  return ::chown(path.c_str(), user, group) == 0;
}

#endif
