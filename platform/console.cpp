/*
 * Asks the system what the standard streams lead to, through the console API on Windows and
 * through isatty and an ioctl elsewhere.
 */
#include "platform/console.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

bool StandardErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

bool StandardOutputIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // Both window edges are inclusive, hence the 1: columns 0 to 79 give 79 - 0 + 1 = 80.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

#else
#include <sys/ioctl.h>
#include <unistd.h>

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

int TerminalColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

#endif
