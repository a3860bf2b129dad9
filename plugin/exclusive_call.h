// One call at a time on one object. The call that finds the object free has it to itself for
// its length; one that arrives meanwhile, from any thread, is turned away at once. No lock and
// no waiting: a host that breaks the rule gets a refusal, never a wait, a torn value or a crash.
#pragma once

#include <atomic>

class ExclusiveCall {
 public:
  // Takes the object when `busy` was clear. Acquire and release order the object's state
  // between the calls that follow each other on different threads.
  explicit ExclusiveCall(std::atomic<bool>& busy) : busy_(busy) {
    bool expected = false;
    entered_ = busy_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                             std::memory_order_relaxed);
  }
  ~ExclusiveCall() {
    if (entered_) busy_.store(false, std::memory_order_release);
  }
  ExclusiveCall(const ExclusiveCall&) = delete;
  ExclusiveCall& operator=(const ExclusiveCall&) = delete;

  // False when another call had the object: this one must change nothing.
  bool Entered() const { return entered_; }

 private:
  std::atomic<bool>& busy_;
  bool entered_;
};
