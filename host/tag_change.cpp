#include "host/tag_change.h"

#include "core/decimal.h"
#include "core/unicode.h"
#include "host/plugin_status.h"
#include "host/tag_reader.h"

const char kUnknownTagReason[] = "unknown tag";

namespace {

constexpr char kValueNotAllowed[] = "value not allowed for this tag";
// Numbers up to this travel in 4 bytes; from it on in 8 (the plug-in reads 4 bytes as an
// unsigned number and answers this value itself in 8).
constexpr int64_t kLargestFourByteNumber = 4294967294;

// Decimal digits only, without sign: the numbers these tags hold are counts and scores.
bool ParseNumber(const std::string& text, int64_t& number) {
  uint64_t value = 0;
  if (!ParseDecimal(text, static_cast<uint64_t>(INT64_MAX), value)) return false;
  number = static_cast<int64_t>(value);
  return true;
}

bool Refuse(const char* why, const std::string& what, std::string& reason, std::string& detail) {
  reason = why;
  detail = what;
  return false;
}

bool BuildValue(const std::string& value, TagChange& change, std::string& reason,
                std::string& detail) {
  const std::string what = change.tag.name + "=" + value;
  switch (change.tag.tagClass) {
    case TagClass::kCover:
      return Refuse(kValueNotAllowed, what + "; use the cover command", reason, detail);
    case TagClass::kInteger:
    case TagClass::kDuration:
      change.action = TagChange::Action::kSetNumber;
      if (!ParseNumber(value, change.number)) return Refuse(kValueNotAllowed, what, reason, detail);
      return true;
    case TagClass::kText:
    case TagClass::kUnsupported:  // numbers the table has no name for go as text
    case TagClass::kAlias:
      break;
  }
  change.action = TagChange::Action::kSetText;
  if (!IsValidUtf8(value)) {
    return Refuse(kValueNotAllowed, what + ": not UTF-8 text", reason, detail);
  }
  change.text = value;
  return true;
}

TagResult SetText(ITagHandler& handler, TagId id, const std::string& text) {
  // The terminator travels with the value, so that an empty text is a value, not a removal.
  Utf16String units = Utf16FromUtf8(text);
  units.push_back(0);
  return handler.SetTagValue(id, TagValueKindText, units.data(),
                             static_cast<uint32_t>(units.size() * sizeof(Utf16Char)));
}

TagResult SetNumber(ITagHandler& handler, TagId id, int64_t number) {
  if (number <= kLargestFourByteNumber) {
    const uint32_t narrow = static_cast<uint32_t>(number);
    return handler.SetTagValue(id, TagValueKindInteger, &narrow, sizeof narrow);
  }
  return handler.SetTagValue(id, TagValueKindInteger, &number, sizeof number);
}

TagResult Send(ITagHandler& handler, const TagChange& change) {
  const TagId id = change.tag.id;
  switch (change.action) {
    case TagChange::Action::kSetText:
      return SetText(handler, id, change.text);
    case TagChange::Action::kSetNumber:
      return SetNumber(handler, id, change.number);
    case TagChange::Action::kSetCover:
      return handler.SetTagValue(id, 0, change.bytes.data(),
                                 static_cast<uint32_t>(change.bytes.size()));
    case TagChange::Action::kRemove:
    case TagChange::Action::kClearCover:
      break;
  }
  return handler.SetTagValue(id, 0, nullptr, 0);
}

}  // namespace

bool ParseAssignment(const std::string& argument, TagChange& change, std::string& reason,
                     std::string& detail) {
  const size_t equals = argument.find('=');
  const std::string name = argument.substr(0, equals);
  if (equals == std::string::npos || !ResolveTag(name, change.tag)) {
    return Refuse(kUnknownTagReason, name, reason, detail);
  }
  return BuildValue(argument.substr(equals + 1), change, reason, detail);
}

bool ParseRemoval(const std::string& argument, TagChange& change, std::string& reason,
                  std::string& detail) {
  if (!ResolveTag(argument, change.tag)) return Refuse(kUnknownTagReason, argument, reason, detail);
  if (change.tag.tagClass == TagClass::kDuration) {
    return Refuse("the tag cannot be removed", change.tag.name + " comes from the audio", reason,
                  detail);
  }
  change.action = change.tag.tagClass == TagClass::kCover ? TagChange::Action::kClearCover
                                                          : TagChange::Action::kRemove;
  return true;
}

bool IsRemoval(const TagChange& change) {
  return change.action == TagChange::Action::kRemove ||
         change.action == TagChange::Action::kClearCover;
}

std::string ApplyChange(ITagHandler& handler, const TagChange& change) {
  const TagResult result = Send(handler, change);
  if (result == TagResultOk) return std::string();
  if (result == TagResultNoValue && IsRemoval(change)) return std::string();
  if (result == TagResultUnsupported && !change.tag.known) return kUnknownTagReason;
  if (result == TagResultNotHandled || result == TagResultWrongKind ||
      result == TagResultUnsupported) {
    return kValueNotAllowed;
  }
  return PluginFailureText(
      handler, "the plug-in refused the change (result " + std::to_string(result) + ")");
}

std::string DescribeChange(const TagChange& change, const std::string& refusal) {
  if (refusal == kUnknownTagReason) return change.tag.name;
  switch (change.action) {
    case TagChange::Action::kSetText:
      return change.tag.name + "=" + change.text;
    case TagChange::Action::kSetNumber:
      return change.tag.name + "=" + std::to_string(change.number);
    case TagChange::Action::kSetCover:
    case TagChange::Action::kRemove:
    case TagChange::Action::kClearCover:
      break;
  }
  return change.tag.name;
}
