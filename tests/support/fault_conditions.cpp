/*
 * Provokes real operating system faults through POSIX and Linux calls, with a Windows half that
 * mostly answers with a skip verdict or false. Mounts and limits change the calling process
 * itself, so those calls belong in a body given to RunInChild, whose child sends its verdict back
 * through a pipe. Verdicts are plain text: IsSkipVerdict tells a fault that could not be set up
 * from a failed check by its first characters.
 */
#include "support/fault_conditions.h"

#include "support/system.h"

#ifdef _WIN32

bool RunPermissionBound(const std::function<void()>& body) {
  if (IgnoresFilePermissions()) return false;
  body();
  return true;
}

std::string RunInChild(const std::function<std::string()>&) {
  return "skip: no fork on Windows to give the fault a process of its own";
}

std::string MountSmallFileSystem(const std::string&, size_t) {
  return "skip: no private small file system on Windows";
}

bool FillFileSystem(const std::string&) {
  return false;
}

std::string FileSizeLimit::Lower(uint64_t) {
  return "skip: no file size limit on Windows";
}

bool FileSizeLimit::Restore() {
  return false;
}

#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  // The kernel takes an id map in a single write, so a short write counts as failure and is not
  // continued.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// The saved identity is what lets the process return to root afterwards.
bool RunPermissionBound(const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return true;
  }
  constexpr uid_t kNobody = 65534;
  // The group changes first, because without root's user id the process could no longer change it;
  // the way back regains the user id first for the same reason.
  if (::setegid(kNobody) != 0) return false;
  if (::seteuid(kNobody) != 0) {
    static_cast<void>(::setegid(0));
    return false;
  }
  body();
  const bool restored = ::seteuid(0) == 0 && ::setegid(0) == 0;
  return restored;
}

std::string RunInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return SystemError("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) return SystemError("fork");
  if (pid == 0) {
    ::close(fds[0]);
    const std::string verdict = body();
    // The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes
    // stdio buffers inherited from it a second time.
    const ssize_t sent = ::write(fds[1], verdict.data(), verdict.size());
    ::_exit(sent == static_cast<ssize_t>(verdict.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string verdict;
  char buffer[512];
  // End of file comes only when no write end is open, hence the parent closed its own. Reading
  // before waitpid keeps a verdict larger than the pipe's buffer from blocking the child for good.
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) verdict.append(buffer, got);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process ended abnormally";
  return verdict;
}

// Without the right to unshare mounts, a user namespace in which this user is root may still
// grant it.
std::string MountSmallFileSystem(const std::string& folder, size_t bytes) {
  // Read before unshare: in a new user namespace without a map, both ids would read as the
  // overflow id.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return "skip: " + SystemError("no private mount namespace");
    }
    // Without privileges the kernel refuses a gid_map until setgroups is denied. The line "0 1000
    // 1" makes outside user 1000 root inside.
    WriteProcFile("/proc/self/setgroups", "deny");
    WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // Private propagation comes first, so that the tmpfs does not spread to the parent's mounts.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tessary", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) !=
          0) {
    return "skip: " + SystemError("cannot mount a small tmpfs");
  }
  return "";
}

bool FillFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::vector<char> chunk(4096, 'f');
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  // Checked before close, which may change errno.
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

// SIGXFSZ would end the process at the first write past the limit; ignored, the write fails.
std::string FileSizeLimit::Lower(uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: no file size limit";
  usual_ = limit.rlim_cur;
  ceiling_ = limit.rlim_max;
  // Only the soft limit drops; the hard limit stays, so an unprivileged process can raise it
  // again.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: cannot lower the file size limit";
  lowered_ = true;
  return "";
}

bool FileSizeLimit::Restore() {
  if (!lowered_) return false;
  rlimit limit{};
  limit.rlim_cur = static_cast<rlim_t>(usual_);
  limit.rlim_max = static_cast<rlim_t>(ceiling_);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  lowered_ = false;
  return true;
}

#endif

bool IsSkipVerdict(const std::string& verdict) {
  return verdict.rfind("skip: ", 0) == 0;
}
