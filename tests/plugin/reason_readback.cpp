/*
 * Reads why an object's last call failed, as a host would, and turns the finding into an empty
 * string or a message. ReadLastReason asks for ITagStatus, takes the failure record and lets
 * ReadText fetch the text; a stage runs only when the one before it succeeded, and what went wrong
 * is left in fault. ReasonMismatch judges the collected ReadReason without touching the object
 * again, and LastReasonIs wraps the two as an assertion.
 */
#include "reason_readback.h"

#include <vector>

#include "core/com_ptr.h"
#include "core/failure.h"
#include "core/unicode.h"

namespace {

// The text once its size is known: a buffer of exactly that size, as a host makes one.
void ReadText(ITagStatus& status, ReadReason& read) {
  uint32_t size = 0;
  read.sizeResult = status.GetLastFailureText(nullptr, &size);
  read.textSize = size;
  if (read.sizeResult != TagResultOk) {
    read.fault = "GetLastFailureText without a buffer gave " + std::to_string(read.sizeResult);
    return;
  }
  if (size % sizeof(Utf16Char) != 0) {
    read.fault = "the text's size " + std::to_string(size) + " is no whole number of units";
    return;
  }
  // One unit more than the text needs, all preset to 0x2A: a text of 10 bytes gets 6 units, of
  // which 5 are offered as capacity and the sixth must stay 0x2A. For an empty text the extra unit
  // keeps data() non-null, so this is still a call with a buffer.
  std::vector<Utf16Char> text(size / sizeof(Utf16Char) + 1, Utf16Char(0x2A));
  uint32_t capacity = size;
  read.textResult = status.GetLastFailureText(text.data(), &capacity);
  if (read.textResult != TagResultOk || capacity != size) {
    read.fault = "GetLastFailureText with a buffer of " + std::to_string(size) + " bytes gave " +
                 std::to_string(read.textResult) + " and size " + std::to_string(capacity);
    return;
  }
  const size_t units = size / sizeof(Utf16Char);
  // The unit past the capacity must be left alone: the copy is bounded by the host's size.
  if (text[units] != Utf16Char(0x2A)) read.fault = "the text was copied past the buffer";
  if (units > 0 && text[units - 1] == 0) read.fault = "the text carries a terminator";
  read.text = Utf16ToUtf8(text.data(), units);
}

}  // namespace

ReadReason ReadLastReason(ITagHandler& handler) {
  ReadReason read;
  void* out = nullptr;
  if (handler.QueryInterface(IidTagStatus, &out) != S_OK || out == nullptr) return read;
  const ComPtr<ITagStatus> status(static_cast<ITagStatus*>(out));
  read.offered = true;
  read.record.recordSize = sizeof(TagFailureRecord);
  // Preset so that a call that succeeds without writing the reason is not mistaken for an answer.
  read.record.reason = 0xFFFFFFFFu;
  read.recordResult = status->GetLastFailure(&read.record);
  if (read.recordResult != TagResultOk) {
    read.fault = "GetLastFailure gave " + std::to_string(read.recordResult);
    return read;
  }
  ReadText(*status, read);
  return read;
}

std::string DescribeReason(TagReason reason) {
  if (reason == TagReasonNone) return "0 (none)";
  return std::to_string(reason) + " (" + FailureText(FailureOf(reason)) + ")";
}

// The order matters: without ITagStatus, or after a fault, the record and text may hold only their
// defaults, so they are not compared.
std::string ReasonMismatch(const ReadReason& read, TagReason expected) {
  if (!read.offered) return "the object offers no ITagStatus";
  if (!read.fault.empty()) return read.fault;
  const std::string got =
      "reason " + DescribeReason(read.record.reason) + ", text \"" + read.text + "\"";
  if (read.record.reason != expected) {
    return "expected reason " + DescribeReason(expected) + ", read " + got;
  }
  // The text names the reason in the words every host shows for it; after a call that did
  // its work it is empty.
  const std::string wording = FailureText(FailureOf(expected));
  // A substring is enough, so the text may say more around the wording. An empty wording is found
  // in any text, which is why success also needs the size check below.
  if (read.text.find(wording) == std::string::npos) {
    return "the text does not say \"" + wording + "\": read " + got;
  }
  if (expected == TagReasonNone && read.textSize != 0) return "a text after success: " + got;
  return std::string();
}

testing::AssertionResult LastReasonIs(ITagHandler& handler, TagReason expected) {
  const std::string mismatch = ReasonMismatch(ReadLastReason(handler), expected);
  if (mismatch.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << mismatch;
}
