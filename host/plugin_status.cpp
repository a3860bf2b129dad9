/*
 * Asks a tag handler, through its optional ITagStatus interface, why its last call failed or what
 * a commit did. Each public function queries for the interface afresh and keeps nothing between
 * calls. A handler without it gives false or the caller's fallback text rather than an error.
 */
#include "host/plugin_status.h"

#include "core/com_ptr.h"
#include "core/unicode.h"

namespace {

// A reason is a sentence; anything longer is taken for a broken answer.
constexpr uint32_t kLongestText = 1u << 16;

ComPtr<ITagStatus> StatusOf(ITagHandler& handler) {
  void* status = nullptr;
  if (handler.QueryInterface(IidTagStatus, &status) != S_OK || !status) return nullptr;
  return ComPtr<ITagStatus>(static_cast<ITagStatus*>(status));
}

// The first call passes no buffer and learns the size in bytes; the second must report that same
// size, or the text is dropped. A size of 1 makes no whole unit, so the empty check stops it
// before &units[0] is used.
std::string FailureText(ITagStatus& status) {
  uint32_t size = 0;
  if (status.GetLastFailureText(nullptr, &size) != TagResultOk || size == 0 ||
      size > kLongestText) {
    return std::string();
  }
  Utf16String units(size / sizeof(Utf16Char), 0);
  uint32_t copied = static_cast<uint32_t>(units.size() * sizeof(Utf16Char));
  if (units.empty() || status.GetLastFailureText(&units[0], &copied) != TagResultOk ||
      copied != size) {
    return std::string();
  }
  return Utf16ToUtf8(units.data(), units.size());
}

}  // namespace

bool PluginFailure(ITagHandler& handler, TagReason& reason, std::string& text) {
  ComPtr<ITagStatus> status = StatusOf(handler);
  if (!status) return false;
  TagFailureRecord record{};
  record.recordSize = sizeof record;
  if (status->GetLastFailure(&record) != TagResultOk || record.reason == TagReasonNone) {
    return false;
  }
  reason = record.reason;
  // The text may come back empty and the failure still counts, because the reason is known.
  text = FailureText(*status);
  return true;
}

std::string PluginFailureText(ITagHandler& handler, const std::string& fallback) {
  TagReason reason = TagReasonNone;
  std::string text;
  return PluginFailure(handler, reason, text) && !text.empty() ? text : fallback;
}

bool PluginCommitOutcome(ITagHandler& handler, TagCommitOutcome& outcome) {
  ComPtr<ITagStatus> status = StatusOf(handler);
  return status && status->GetCommitOutcome(&outcome) == TagResultOk;
}

bool OffersStatus(ITagHandler& handler) {
  return StatusOf(handler) != nullptr;
}
