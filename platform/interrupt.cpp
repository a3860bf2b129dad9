#include "platform/interrupt.h"

#include <atomic>

namespace {

// Lock-free, so that the signal handler may set it.
std::atomic<bool> interrupted(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

}  // namespace

bool InterruptWatch::Interrupted() {
  return interrupted.load();
}

#ifdef _WIN32
#include <windows.h>

namespace {

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // FALSE hands a second interrupt on to the next handler, the default one, which ends the
  // process.
  return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(OnControl, FALSE);
}

#else
#include <csignal>

namespace {

struct sigaction previous;

void OnInterrupt(int) {
  interrupted.store(true);
}

}  // namespace

InterruptWatch::InterruptWatch() {
  sigaction(SIGINT, nullptr, &previous);
  // An interrupt ignored by whoever started the program (a job in the background) stays so.
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // The handler goes after one interrupt, so that the next ends the program; the plug-in's
  // reads and writes go on through the interrupt instead of failing with EINTR.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

InterruptWatch::~InterruptWatch() {
  sigaction(SIGINT, &previous, nullptr);
}

#endif
