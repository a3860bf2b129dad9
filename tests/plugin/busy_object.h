// Keeps one plug-in object inside a call for as long as a test needs it: a second thread opens
// a file whose lock the test holds, so that its OpenFile waits inside the object until the
// test lets the lock go. Meanwhile every call on the object from elsewhere meets it busy.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/file_system.h"
#include "tessary_plugin.h"

class BusyObject {
 public:
  // `path` names an existing FLAC file; the object must stay alive until Finish.
  BusyObject(ITagHandler& handler, const std::string& path);
  ~BusyObject();
  BusyObject(const BusyObject&) = delete;
  BusyObject& operator=(const BusyObject&) = delete;

  // True once a call from this thread was refused as busy: the opener is inside the object.
  // Waits a few seconds at most; false when the object never became busy.
  bool WaitUntilBusy();
  // Lets the lock go and waits for the opener; its OpenFile result.
  TagResult Finish();
  // The opener's reason for its OpenFile, as its own thread read it after the call.
  TagReason OpenerReason() const { return openerReason_.load(); }

 private:
  void Open(const Utf16Char* path);

  ITagHandler& handler_;
  std::unique_ptr<FileHandle> lock_;
  std::atomic<TagResult> openResult_{TagResultOk};
  std::atomic<TagReason> openerReason_{TagReasonNone};
  std::thread opener_;
};

// The calling thread's reason for its last call on `handler`'s object, read through ITagStatus
// as a host reads it; TagReasonUnexpected when the object offers no ITagStatus.
TagReason CallReason(ITagHandler& handler);
