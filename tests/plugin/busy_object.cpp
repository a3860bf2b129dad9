/*
 * Holds a file's lock while a second thread opens that file through the handler, so a test can
 * meet the object in the middle of a call. The constructor locks before it starts the thread,
 * WaitUntilBusy polls until a call is turned away as busy, and Finish lets the opener through and
 * returns its result.
 */
#include "busy_object.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/com_ptr.h"
#include "core/unicode.h"

namespace {

constexpr auto kBusyWait = std::chrono::seconds(4);

}  // namespace

TagReason CallReason(ITagHandler& handler) {
  void* out = nullptr;
  if (handler.QueryInterface(IidTagStatus, &out) != S_OK || out == nullptr) {
    return TagReasonUnexpected;
  }
  ComPtr<ITagStatus> status(static_cast<ITagStatus*>(out));
  TagFailureRecord record = {};
  record.recordSize = sizeof record;
  if (status->GetLastFailure(&record) != TagResultOk) return TagReasonUnexpected;
  return record.reason;
}

BusyObject::BusyObject(ITagHandler& handler, const std::string& path) : handler_(handler) {
  const Utf16String widePath = Utf16FromUtf8(path);
  lock_ = SystemFileSystem().Open(widePath, OpenMode::kUpdate);
  if (!lock_ || lock_->Lock(true, true) != LockResult::kLocked) {
    ADD_FAILURE() << "cannot lock " << path;
    lock_.reset();
    return;
  }
  // The path is captured by value because the constructor's local ends while the thread may still
  // be reading it.
  opener_ = std::thread([this, widePath] { Open(widePath.c_str()); });
}

BusyObject::~BusyObject() {
  if (opener_.joinable()) Finish();
}

void BusyObject::Open(const Utf16Char* path) {
  // The test's own probing calls may hold the object for a moment: the opener tries again.
  for (;;) {
    const TagResult result = handler_.OpenFile(path);
    const TagReason reason = CallReason(handler_);
    if (result != TagResultOk && reason == TagReasonObjectBusy) {
      std::this_thread::yield();
      continue;
    }
    openResult_ = result;
    openerReason_ = reason;
    return;
  }
}

bool BusyObject::WaitUntilBusy() {
  // Without the lock no opener was started, so there is nothing to wait for.
  if (!opener_.joinable()) return false;
  const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // Harmless when it gets in: the duration read changes nothing.
    TagValueKind kind = 0;
    uint32_t milliseconds = 0;
    uint32_t size = sizeof milliseconds;
    const TagResult result = handler_.GetTagValue(TagIdDuration, &kind, &milliseconds, &size);
    if (result == TagResultFailed && CallReason(handler_) == TagReasonObjectBusy) return true;
    std::this_thread::yield();
  }
  return false;
}

TagResult BusyObject::Finish() {
  // The lock must go before the join, or this would wait for a thread that is itself held up by
  // the lock. A second call finds nothing to join and returns the stored result.
  lock_.reset();
  if (opener_.joinable()) opener_.join();
  return openResult_.load();
}
