/*
 * Turns command-line arguments into TagChange values and carries them out on a plug-in. A Parse
 * function resolves the name to a host tag or a comment target and picks the action;
 * MergeAssignments folds changes of one name together, and ApplyChange sends a change through
 * ITagMetadata or ITagHandler and words the outcome. Target and action have to agree, since the
 * target decides whether ITagMetadata is required and the action decides which call is made.
 * ReadTarget follows the same split for reading.
 */
#include "host/tag_change.h"

#include "core/decimal.h"
#include "core/unicode.h"
#include "host/metadata_client.h"
#include "host/picture_types.h"
#include "host/plugin_status.h"
#include "host/tag_display.h"
#include "host/tag_reader.h"

// DescribeChange recognises an unknown tag by comparing the refusal with this text, so no other
// refusal may share its wording.
const char kUnknownTagReason[] = "unknown tag";
const char kNoMetadataReason[] =
    "the plug-in offers its own tags only, not every comment and picture (no ITagMetadata)";

namespace {

constexpr char kValueNotAllowed[] = "value not allowed for this tag";
constexpr char kCannotSet[] = "the tag cannot be set";
// Numbers up to this travel in 4 bytes; from it on in 8 (the plug-in reads 4 bytes as an
// unsigned number and answers this value itself in 8).
constexpr int64_t kLargestFourByteNumber = 4294967294;

// Decimal digits only, without sign: the numbers these tags hold are counts and scores.
bool ParseNumber(const std::string& text, int64_t& number) {
  uint64_t value = 0;
  // The limit keeps the cast in range: digits above INT64_MAX are refused instead of turning
  // negative.
  if (!ParseDecimal(text, static_cast<uint64_t>(INT64_MAX), value)) return false;
  number = static_cast<int64_t>(value);
  return true;
}

bool Refuse(const char* why, const std::string& what, std::string& reason, std::string& detail) {
  reason = why;
  detail = what;
  return false;
}

// Expects `change.tag` to be a resolved host tag and fills in the action with its number or text,
// by the tag's class. Cover and duration are refused whatever the value; an integer tag refuses
// what ParseNumber cannot read, and the remaining classes need valid UTF-8.
bool BuildValue(const std::string& value, TagChange& change, std::string& reason,
                std::string& detail) {
  const std::string what = change.tag.name + "=" + value;
  switch (change.tag.tagClass) {
    case TagClass::kCover:
      return Refuse(kCannotSet, what + "; use the cover or picture command", reason, detail);
    case TagClass::kDuration:
      return Refuse(kCannotSet, change.tag.name + " comes from the audio", reason, detail);
    case TagClass::kInteger:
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

// The name of a "NAME=VALUE" argument as a target: a host tag when the table knows it, else
// the comments of that name. False for a name that is neither.
bool ResolveName(const std::string& name, TagRef& tag) {
  // The table comes first, so a name it knows becomes a host tag and not a comment target.
  // 4294967296 is over UINT32_MAX, so ResolveTag fails, and the digits test below then refuses it
  // instead of making comments of that name.
  if (ResolveTag(name, tag)) return true;
  // Digits alone are meant as an identifier, even one too large to be any.
  if (!IsCommentName(name) || name.find_first_not_of("0123456789") == std::string::npos) {
    return false;
  }
  tag = CommentsRef(name);
  return true;
}

TagResult SetText(ITagHandler& handler, TagId id, const std::string& text) {
  // The terminator travels with the value, so that an empty text is a value, not a removal.
  Utf16String units = Utf16FromUtf8(text);
  // The byte count covers the terminator: "abc" goes as four units and an empty text as one.
  units.push_back(0);
  return handler.SetTagValue(id, TagValueKindText, units.data(),
                             static_cast<uint32_t>(units.size() * sizeof(Utf16Char)));
}

TagResult SetNumber(ITagHandler& handler, TagId id, int64_t number) {
  // 4294967294 goes as a uint32_t, 4294967295 as an int64_t. Both pointers are to locals, so they
  // hold only during the call.
  if (number <= kLargestFourByteNumber) {
    const uint32_t narrow = static_cast<uint32_t>(number);
    return handler.SetTagValue(id, TagValueKindInteger, &narrow, sizeof narrow);
  }
  return handler.SetTagValue(id, TagValueKindInteger, &number, sizeof number);
}

// ApplyChange gets here only with a host tag as target. Kind 0 goes with cover bytes and with
// removals, which pass a null pointer and size 0. kRemove takes the default path with the tag's
// own identifier, while the cover and picture cases name TagIdCover whatever `change.tag` holds.
TagResult SendToHandler(ITagHandler& handler, const TagChange& change) {
  const TagId id = change.tag.id;
  switch (change.action) {
    case TagChange::Action::kSetText:
      return SetText(handler, id, change.text);
    case TagChange::Action::kSetNumber:
      return SetNumber(handler, id, change.number);
    case TagChange::Action::kSetCover:
    case TagChange::Action::kSetPicture:  // the front cover, from a plug-in without pictures
      return handler.SetTagValue(TagIdCover, 0, change.bytes.data(),
                                 static_cast<uint32_t>(change.bytes.size()));
    case TagChange::Action::kClearCover:
    case TagChange::Action::kRemovePictures:
      return handler.SetTagValue(TagIdCover, 0, nullptr, 0);
    default:
      break;
  }
  return handler.SetTagValue(id, 0, nullptr, 0);
}

TagResult SendToMetadata(ITagMetadata& metadata, const TagChange& change) {
  const std::string& name = change.tag.name;
  switch (change.action) {
    case TagChange::Action::kSetComments:
      return SetComments(metadata, name, change.values);
    case TagChange::Action::kAddComment:
      return AddComment(metadata, name, change.text);
    case TagChange::Action::kRemoveComments:
      return RemoveComment(metadata, name);
    case TagChange::Action::kRemoveAllComments:
      return metadata.RemoveAllComments();
    case TagChange::Action::kSetPicture:
      return SetPicture(metadata, change.pictureType, std::string(), change.text, change.bytes);
    case TagChange::Action::kClearCover:
    case TagChange::Action::kRemovePictures:
      // Every front cover goes, not only the first that ITagHandler's cover stands for.
      return metadata.RemovePictures(
          change.action == TagChange::Action::kClearCover ? kFrontCoverType : change.pictureType);
    default:
      break;
  }
  return TagResultFailed;
}

// Comments and pictures by type have no way through ITagHandler.
bool NeedsMetadata(const TagChange& change) {
  return change.tag.target != TagTarget::kHostTag;
}

// Pictures and the clearing of the cover go through ITagMetadata where the plug-in offers it.
bool PrefersMetadata(const TagChange& change) {
  return NeedsMetadata(change) || change.action == TagChange::Action::kSetPicture ||
         change.action == TagChange::Action::kRemovePictures ||
         change.action == TagChange::Action::kClearCover;
}

// The unknown-tag test has to come first: TagResultUnsupported is also in the list below it, so
// swapping the two would report an identifier that neither side knows as a bad value. Other
// results go to PluginFailureText with their number in the wording.
std::string RefusalReason(ITagHandler& handler, const TagChange& change, TagResult result) {
  if (result == TagResultUnsupported && change.tag.target == TagTarget::kHostTag &&
      !change.tag.known) {
    return kUnknownTagReason;
  }
  if (result == TagResultNotHandled || result == TagResultWrongKind ||
      result == TagResultUnsupported) {
    return kValueNotAllowed;
  }
  return PluginFailureText(
      handler, "the plug-in refused the change (result " + std::to_string(result) + ")");
}

// A failed read gives TagResultFailed, while a read that finds no comments gives a reading without
// a value, so the two stay apart. One name yields bare values; every comment yields NAME=VALUE
// items, since the names differ there.
TagReading ReadCommentTarget(ITagMetadata& metadata, const TagRef& tag) {
  std::vector<StoredComment> comments;
  if (!ReadComments(metadata, comments)) {
    TagReading failed;
    failed.result = TagResultFailed;
    return failed;
  }
  if (tag.target == TagTarget::kComments) return ListReading(ValuesOf(comments, tag.name));
  std::vector<std::string> items;
  for (const StoredComment& comment : comments) items.push_back(comment.name + "=" + comment.value);
  return ListReading(items);
}

TagReading ReadPicturesOfType(ITagMetadata& metadata, uint32_t pictureType) {
  std::vector<StoredPicture> pictures;
  if (!ReadPictures(metadata, pictures)) {
    TagReading failed;
    failed.result = TagResultFailed;
    return failed;
  }
  std::vector<std::string> items;
  for (const StoredPicture& picture : pictures) {
    if (picture.record.pictureType == pictureType) items.push_back(DescribePicture(picture));
  }
  return ListReading(items);
}

// The form of an assignment that several of one name are joined in: the name's comments.
TagChange AsComments(const TagChange& change) {
  // A change that already targets comments keeps its values, so a second call alters nothing. A
  // host tag's change becomes a list of one: the number 7 turns into {"7"}.
  if (change.tag.target != TagTarget::kHostTag) return change;
  TagChange comments = change;
  comments.tag = CommentsRef(change.tag.name);
  comments.action = TagChange::Action::kSetComments;
  comments.values = {change.action == TagChange::Action::kSetNumber ? std::to_string(change.number)
                                                                    : change.text};
  return comments;
}

// A numeric identifier the table has no name for is left to the plug-in, one value each.
bool Mergeable(const TagChange& change) {
  // CommentsRef leaves `known` false, so the target test is what keeps a change mergeable once
  // AsComments has converted it.
  return change.tag.target == TagTarget::kComments || change.tag.known;
}

}  // namespace

bool ParseAssignment(const std::string& argument, TagChange& change, std::string& reason,
                     std::string& detail) {
  // Splits at the first '=', so TITLE=a=b gives the value a=b. Without one, substr takes the whole
  // argument as the name, which becomes the detail of the refusal.
  const size_t equals = argument.find('=');
  const std::string name = argument.substr(0, equals);
  if (equals == std::string::npos || !ResolveName(name, change.tag)) {
    return Refuse(kUnknownTagReason, name, reason, detail);
  }
  const std::string value = argument.substr(equals + 1);
  if (change.tag.target == TagTarget::kHostTag) return BuildValue(value, change, reason, detail);
  if (!IsValidUtf8(value)) {
    return Refuse(kValueNotAllowed, argument + ": not UTF-8 text", reason, detail);
  }
  change.action = TagChange::Action::kSetComments;
  change.values = {value};
  return true;
}

bool ParseAddition(const std::string& argument, TagChange& change, std::string& reason,
                   std::string& detail) {
  // Whatever ParseAssignment refuses cannot be appended either. A known host tag is then
  // retargeted to the comments of its table name; an identifier without a known name has no
  // comment name to append to and is refused.
  if (!ParseAssignment(argument, change, reason, detail)) return false;
  const std::string value = argument.substr(argument.find('=') + 1);
  if (change.tag.target == TagTarget::kHostTag) {
    if (!change.tag.known) return Refuse(kUnknownTagReason, change.tag.name, reason, detail);
    change.tag = CommentsRef(change.tag.name);
  }
  // A number is appended as the host would write it.
  change.text =
      change.action == TagChange::Action::kSetNumber ? std::to_string(change.number) : value;
  change.action = TagChange::Action::kAddComment;
  // For a comment name ParseAssignment left the value here; an addition carries it in `text`
  // alone.
  change.values.clear();
  return true;
}

bool ParseRemoval(const std::string& argument, TagChange& change, std::string& reason,
                  std::string& detail) {
  if (!ResolveName(argument, change.tag))
    return Refuse(kUnknownTagReason, argument, reason, detail);
  if (change.tag.tagClass == TagClass::kDuration && change.tag.target == TagTarget::kHostTag) {
    return Refuse("the tag cannot be removed", change.tag.name + " comes from the audio", reason,
                  detail);
  }
  if (change.tag.target == TagTarget::kComments) {
    change.action = TagChange::Action::kRemoveComments;
  } else {
    change.action = change.tag.tagClass == TagClass::kCover ? TagChange::Action::kClearCover
                                                            : TagChange::Action::kRemove;
  }
  return true;
}

TagChange RemoveAllComments() {
  TagChange change;
  change.action = TagChange::Action::kRemoveAllComments;
  // A label for messages; SendToMetadata passes no name for this action.
  change.tag.name = "(all comments)";
  change.tag.target = TagTarget::kAllComments;
  return change;
}

std::vector<TagChange> MergeAssignments(const std::vector<TagChange>& assignments,
                                        const std::vector<TagChange>& additions) {
  std::vector<TagChange> merged;
  for (const TagChange& change : assignments) {
    // Looks for an earlier change of the same name. ARTIST=a, TITLE=t, artist=b ends as ARTIST
    // with {a, b}, then TITLE: the joined change keeps the place and name of the first. An
    // identifier without a known name matches nothing and is added as it is.
    size_t i = 0;
    while (i < merged.size() && !(Mergeable(change) && Mergeable(merged[i]) &&
                                  SameCommentName(merged[i].tag.name, change.tag.name))) {
      ++i;
    }
    if (i == merged.size()) {
      merged.push_back(change);
      continue;
    }
    TagChange joined = AsComments(merged[i]);
    const TagChange more = AsComments(change);
    joined.values.insert(joined.values.end(), more.values.begin(), more.values.end());
    merged[i] = joined;
  }
  // A name that is also appended to is one list of comments, read and shown once.
  for (TagChange& change : merged) {
    for (const TagChange& addition : additions) {
      if (Mergeable(change) && SameCommentName(change.tag.name, addition.tag.name)) {
        change = AsComments(change);
      }
    }
  }
  // Additions go last because kSetComments replaces a name's values: applied in list order,
  // TITLE=a and an added b leave both, while the reverse order would lose b.
  merged.insert(merged.end(), additions.begin(), additions.end());
  return merged;
}

// A new removing action has to be listed here, or ApplyChange will report TagResultNoValue for it
// as a refusal.
bool IsRemoval(const TagChange& change) {
  switch (change.action) {
    case TagChange::Action::kRemove:
    case TagChange::Action::kClearCover:
    case TagChange::Action::kRemoveComments:
    case TagChange::Action::kRemoveAllComments:
    case TagChange::Action::kRemovePictures:
      return true;
    default:
      return false;
  }
}

std::string ApplyChange(ITagHandler& handler, const TagChange& change) {
  // Plain host tag changes do not ask for ITagMetadata. Picture changes and cover clearing prefer
  // it but fall back to SendToHandler when the target is a host tag; any other target has no
  // fallback and stops on the next line.
  ComPtr<ITagMetadata> metadata = PrefersMetadata(change) ? MetadataOf(handler) : nullptr;
  if (!metadata && NeedsMetadata(change)) return kNoMetadataReason;
  const TagResult result =
      metadata ? SendToMetadata(*metadata, change) : SendToHandler(handler, change);
  if (result == TagResultOk) return std::string();
  // With no value there, the state a removal asks for already holds; for a setting action the same
  // result is a refusal.
  if (result == TagResultNoValue && IsRemoval(change)) return std::string();
  return RefusalReason(handler, change, result);
}

TagReading ReadTarget(ITagHandler& handler, const TagRef& tag) {
  if (tag.target == TagTarget::kHostTag) {
    return tag.tagClass == TagClass::kCover ? ReadCover(handler) : ReadTag(handler, tag.id);
  }
  ComPtr<ITagMetadata> metadata = MetadataOf(handler);
  // TagResultNotHandled marks a plug-in without ITagMetadata, apart from the TagResultFailed of a
  // list read that went wrong.
  if (!metadata) {
    TagReading none;
    none.result = TagResultNotHandled;
    return none;
  }
  return tag.target == TagTarget::kPictures ? ReadPicturesOfType(*metadata, tag.pictureType)
                                            : ReadCommentTarget(*metadata, tag);
}

std::string DescribeChange(const TagChange& change, const std::string& refusal) {
  if (refusal == kUnknownTagReason) return change.tag.name;
  switch (change.action) {
    case TagChange::Action::kSetText:
    case TagChange::Action::kAddComment:
      return change.tag.name + "=" + change.text;
    case TagChange::Action::kSetNumber:
      return change.tag.name + "=" + std::to_string(change.number);
    case TagChange::Action::kSetComments:
      // One value shows as NAME=VALUE; for several, or none, only the name is given.
      return change.values.size() == 1 ? change.tag.name + "=" + change.values[0] : change.tag.name;
    default:
      break;
  }
  return change.tag.name;
}
