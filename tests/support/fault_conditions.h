// Real faults that tests provoke on purpose: permission bits that bind, a private file system
// that fills up, a file size limit. They exist for tests only; the plug-in never calls them.
// Where a fault cannot be set up (on Windows, or without the privileges), the calls say so
// with false or a "skip: ..." verdict, so a test can skip with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Runs `body` under an identity that file permission bits bind. On Linux, root runs it as
// "nobody" and returns to root afterwards; on Windows the read-only attribute binds every
// account, so `body` runs as it is. False when no such identity could be taken (then `body`
// has not run) or the original identity could not be restored.
bool RunPermissionBound(const std::function<void()>& body);

// Runs `body` in a child process, so that mounts and limits it sets up affect it alone, and
// returns the verdict it produced: by convention empty when every check held, "skip: ..."
// when its fault could not be set up, else the failure. A child that ends abnormally yields
// a failure verdict. On Windows, which has no fork, the verdict is a skip and `body` never runs.
std::string RunInChild(const std::function<std::string()>& body);

// True for a verdict that reports a fault which could not be set up.
bool IsSkipVerdict(const std::string& verdict);

// Mounts a tmpfs of `bytes` at the existing directory `folder`, visible to this process alone
// (call it only inside `RunInChild`). Empty on success, else a "skip: ..." verdict.
std::string MountSmallFileSystem(const std::string& folder, size_t bytes);

// Creates `path` and writes to it until its file system has no room left. True when writing
// stopped because the file system was full; false otherwise (always on Windows).
bool FillFileSystem(const std::string& path);

// Lowers this process's file size limit for a while (call it only inside `RunInChild`). Past
// the limit, writes fail with an error instead of the system ending the process.
class FileSizeLimit {
 public:
  // Empty when the limit is now `bytes`, else a "skip: ..." verdict (always on Windows).
  std::string Lower(uint64_t bytes);
  // Puts back the limits that were in force before `Lower`; true on success, false also
  // when nothing was lowered.
  bool Restore();

 private:
  bool lowered_ = false;
  uint64_t usual_ = 0;
  uint64_t ceiling_ = 0;
};
