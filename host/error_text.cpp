/*
 * Turns errno values and std::error_code into short reasons fit to follow a colon. An errno is
 * looked up in a fixed table first and falls back to the C library's text; an error_code is
 * reduced to an errno where the standard library can map it, so both overloads share that table.
 * WithReason then joins such a reason to the thing that failed.
 */
#include "host/error_text.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/ascii.h"

namespace {

struct Wording {
  int error;
  const char* text;
};

const Wording kWordings[] = {
    {ENOENT, "no such file"},
    {ENOTDIR, "no such file (a part of its path is not a folder)"},
    {EACCES, "permission denied"},
    {EPERM, "operation not permitted"},
    {EROFS, "read-only file system"},
    {ENOSPC, "no space left on device"},
#ifdef EDQUOT
    {EDQUOT, "disk quota exceeded"},
#endif
    {EISDIR, "is a folder"},
#ifdef ELOOP
    {ELOOP, "too many levels of symbolic links"},
#endif
    {ENAMETOOLONG, "file name too long"},
    {EIO, "input/output error"},
    {EBUSY, "device or resource busy"},
    {EMFILE, "too many open files"},
    {ENFILE, "too many open files"},
    {ENOMEM, "out of memory"},
    {EINVAL, "invalid argument"},
    {EFBIG, "file too large"},
};

}  // namespace

std::string ErrorText(int error) {
  if (error == 0) return std::string();
  for (const Wording& wording : kWordings) {
    if (wording.error == error) return wording.text;
  }
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = AsciiLower(text[0]);
  return text;
}

std::string ErrorText(const std::error_code& error) {
  if (!error) return std::string();
  // Maps a system's own code to its errno equivalent: Windows error 5 becomes EACCES, hence
  // "permission denied".
  const std::error_condition condition = error.default_error_condition();
  if (condition.category() == std::generic_category()) return ErrorText(condition.value());
  std::string text = error.message();
  // System messages may end in a full stop or line break, which would spoil a joined line.
  while (!text.empty() &&
         (text.back() == '.' || std::isspace(static_cast<unsigned char>(text.back())))) {
    text.pop_back();
  }
  if (!text.empty()) text[0] = AsciiLower(text[0]);
  return text;
}

std::string WithReason(const std::string& what, const std::string& reason) {
  return reason.empty() ? what : what + ": " + reason;
}
