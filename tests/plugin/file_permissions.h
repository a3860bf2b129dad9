// File permissions that tests set on purpose, and probes of what they allow. Natively they are
// the mode bits; on Windows a security descriptor that denies everyone (which wine turns into
// mode 000) and the read-only attribute. Whether they bind depends on who runs the test: root,
// and wine run by root, pass them all, so a test probes with CanOpen() before it relies on one.
#pragma once

#include <string>

// Every access to the file refused to everyone; true when the file now says so.
bool DenyAllAccess(const std::string& path);
// Read and write access back, for the test's own checks afterwards.
bool AllowAllAccess(const std::string& path);

// The file read only (0444, or the read-only attribute), or writable again.
bool MakeReadOnly(const std::string& path);
bool MakeWritable(const std::string& path);

// Whether this process, as it runs at the moment of the call, may open the file for reading
// (or for reading and writing).
bool CanOpen(const std::string& path, bool forWriting);

// Makes the file or folder belong to the identity that RunPermissionBound runs its body as,
// so that a bound body meets its own files. True where nothing needs doing (not root, or
// Windows).
bool GiveToBoundIdentity(const std::string& path);
