// Ctrl-C during a run over many files: while a watch stands, the first interrupt is only
// noted, so that the files in hand can be finished and the run can say how far it got; a
// second one ends the program at once, as it would without the watch.
#pragma once

class InterruptWatch {
 public:
  // Takes over the interrupt (SIGINT; on Windows the console's Ctrl-C and Ctrl-Break).
  InterruptWatch();
  // Gives it back as it was.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // True once an interrupt came while a watch stood; safe to ask from any thread.
  static bool Interrupted();
};
