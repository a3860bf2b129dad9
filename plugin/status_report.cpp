/*
 * Copies a Failure into host memory, either field by field into a record whose length the host
 * states, or as UTF-16 text whose size is reported back. Both functions work from their arguments
 * alone and keep no state.
 */
#include "plugin/status_report.h"

#include <cstddef>
#include <cstring>

#include "core/unicode.h"

namespace {

// Whether the host's record reaches to the end of the field that starts at `offset`.
constexpr bool Reaches(uint32_t recordSize, size_t offset, size_t fieldSize) {
  return offset + fieldSize <= recordSize;
}

}  // namespace

TagResult FillFailureRecord(const Failure& failure, TagFailureRecord* record) {
  if (record == nullptr || record->recordSize < kSmallestFailureRecord) return TagResultFailed;
  const uint32_t reach = record->recordSize;
  record->reason = failure.reason;
  if (Reaches(reach, offsetof(TagFailureRecord, systemError), sizeof(record->systemError))) {
    record->systemError = failure.systemError;
  }
  if (Reaches(reach, offsetof(TagFailureRecord, block), sizeof(record->block))) {
    record->block = failure.block;
  }
  if (Reaches(reach, offsetof(TagFailureRecord, offset), sizeof(record->offset))) {
    record->offset = failure.offset;
  }
  return TagResultOk;
}

TagResult FillFailureText(const Failure& failure, Utf16Char* buffer, uint32_t* size) {
  if (size == nullptr) return TagResultFailed;
  const std::string narrow = FailureText(failure);
  const Utf16String text = Utf8ToUtf16(narrow.data(), narrow.size());
  const uint32_t bytes = static_cast<uint32_t>(text.size() * sizeof(Utf16Char));
  // The size is written back whether or not the text was copied, so a host can ask with a null
  // buffer first. A text of five code units needs 10 bytes; a buffer of 8 receives nothing, yet
  // the result is TagResultOk.
  if (buffer != nullptr && *size >= bytes) std::memcpy(buffer, text.data(), bytes);
  *size = bytes;
  return TagResultOk;
}
