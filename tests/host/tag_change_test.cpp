// The command line's tag arguments as changes: names outside the host's tags, several values
// of one name, appended values and removals; picture types; list readings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ascii.h"
#include "host/picture_types.h"
#include "host/tag_change.h"
#include "host/tag_display.h"
#include "support/tags_without_row.h"

namespace {

// A change in one line: "host TITLE=a", "comments TITLE=a,b", "add X=v", "remove-comments X".
std::string Described(const TagChange& change) {
  std::string values;
  for (const std::string& value : change.values) values += (values.empty() ? "" : ",") + value;
  // The first word tells the two routes apart: "host" for a single value set through the host's
  // tag, "comments" for a list of values under a name. A number is printed from its parsed form,
  // which is how 007 comes to read 7.
  switch (change.action) {
    case TagChange::Action::kSetText:
      return "host " + change.tag.name + "=" + change.text;
    case TagChange::Action::kSetNumber:
      return "host " + change.tag.name + "=" + std::to_string(change.number);
    case TagChange::Action::kSetComments:
      return "comments " + change.tag.name + "=" + values;
    case TagChange::Action::kAddComment:
      return "add " + change.tag.name + "=" + change.text;
    case TagChange::Action::kRemoveComments:
      return "remove-comments " + change.tag.name;
    case TagChange::Action::kRemove:
      return "remove " + change.tag.name;
    default:
      return "other";
  }
}

// Runs the arguments as the program does, each parsed by itself and then all merged, because a
// repeated name shows only when the whole list is known. The second list holds additions, which go
// through their own parser. EXPECT lets the remaining arguments run after one is refused.
std::vector<std::string> Parsed(const std::vector<std::string>& args,
                                const std::vector<std::string>& added = {}) {
  std::vector<TagChange> changes, additions;
  for (const std::string& arg : args) {
    TagChange change;
    std::string reason, detail;
    EXPECT_TRUE(ParseAssignment(arg, change, reason, detail)) << arg << ": " << reason;
    changes.push_back(change);
  }
  for (const std::string& arg : added) {
    TagChange change;
    std::string reason, detail;
    EXPECT_TRUE(ParseAddition(arg, change, reason, detail)) << arg << ": " << reason;
    additions.push_back(change);
  }
  std::vector<std::string> described;
  for (const TagChange& change : MergeAssignments(changes, additions)) {
    described.push_back(Described(change));
  }
  return described;
}

TEST(Assignments, OneNameGivenOnceStaysAHostTagAndRepeatsBecomeItsComments) {
  // "title=b" joins the earlier TITLE under the table's spelling and at its place in the list, and
  // the pair becomes comments. ARTIST and TRACKNUMBER occur once each and stay host tags.
  EXPECT_EQ(
      Parsed({"TITLE=a", "ARTIST=x", "title=b", "TRACKNUMBER=007"}),
      (std::vector<std::string>{"comments TITLE=a,b", "host ARTIST=x", "host TRACKNUMBER=7"}));
  const std::string unlisted = FieldWithoutRow();
  // The tag number 4 is TITLE, so "4=t" and "TITLE=u" count as one name. The name outside the
  // table merges without regard to letter case as well, keeps the spelling it was first given, and
  // is a comment from the start.
  EXPECT_EQ(Parsed({unlisted + "=c", "4=t", AsciiLowercase(unlisted) + "=d", "TITLE=u"}),
            (std::vector<std::string>{"comments " + unlisted + "=c,d", "comments TITLE=t,u"}));
  // Numbers are normalised before the merge, so 02 ends up as the text 2.
  EXPECT_EQ(Parsed({"TRACKNUMBER=1", "tracknumber=02"}),
            (std::vector<std::string>{"comments TRACKNUMBER=1,2"}));
  // An addition turns the single TITLE=a into comments as well, so that both changes to the name
  // take the same route, and it stays a change of its own after the assignments. ARTIST, which has
  // no addition, is not affected.
  EXPECT_EQ(Parsed({"TITLE=a", "ARTIST=x"}, {"title=b"}),
            (std::vector<std::string>{"comments TITLE=a", "host ARTIST=x", "add TITLE=b"}));
  // An identifier the table has no name for is the plug-in's to judge, one value each.
  const std::string id = std::to_string(IdPastEveryRow());
  EXPECT_EQ(Parsed({id + "=a", id + "=b"}),
            (std::vector<std::string>{"host " + id + "=a", "host " + id + "=b"}));
}

TEST(Assignments, RefusalsNameTheTagAndTheReason) {
  // The reason is a fixed phrase, while the detail carries what was typed and any hint. An
  // argument without a name leaves the detail empty.
  const struct {
    const char* argument;
    const char* reason;
    const char* detail;
  } cases[] = {
      {"DURATION=5", "the tag cannot be set", "DURATION comes from the audio"},
      {"COVER=x", "the tag cannot be set", "COVER=x; use the cover or picture command"},
      {"BAD~NAME=x", "unknown tag", "BAD~NAME"},
      {"=x", "unknown tag", ""},
      {"RATING=five", "value not allowed for this tag", "RATING=five"},
      {"LYRICS=caf\xE9", "value not allowed for this tag", "LYRICS=caf\xE9: not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    TagChange change;
    std::string reason, detail;
    EXPECT_FALSE(ParseAssignment(c.argument, change, reason, detail));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(detail, c.detail);
  }
}

TEST(Assignments, AdditionsAndRemovalsOfAnyName) {
  TagChange change;
  std::string reason, detail;
  const std::string unlisted = AsciiLowercase(FieldWithoutRow());
  // A name outside the table keeps the letters it was typed in, whereas "tracknumber" below takes
  // the table's spelling and has its number normalised.
  ASSERT_TRUE(ParseAddition(unlisted + "=Bach", change, reason, detail));
  EXPECT_EQ(Described(change), "add " + unlisted + "=Bach");
  ASSERT_TRUE(ParseAddition("tracknumber=007", change, reason, detail));
  EXPECT_EQ(Described(change), "add TRACKNUMBER=7");
  EXPECT_FALSE(ParseAddition("DURATION=1", change, reason, detail));
  // A bare identifier the table does not know can be assigned but not added: an added comment
  // needs a name to be written under.
  EXPECT_FALSE(ParseAddition(std::to_string(IdPastEveryRow()) + "=1", change, reason, detail));
  // The name decides the action: one outside the table is removed as comments, while a host tag
  // such as TITLE is removed through the host.
  ASSERT_TRUE(ParseRemoval(unlisted, change, reason, detail));
  EXPECT_EQ(Described(change), "remove-comments " + unlisted);
  ASSERT_TRUE(ParseRemoval("title", change, reason, detail));
  EXPECT_EQ(Described(change), "remove TITLE");
  EXPECT_FALSE(ParseRemoval("DURATION", change, reason, detail));
  EXPECT_EQ(reason, "the tag cannot be removed");
  EXPECT_FALSE(ParseRemoval("A~B", change, reason, detail));
  EXPECT_EQ(reason, "unknown tag");
}

TEST(CommentNames, TheBoundsOfWhatAVorbisNameHolds) {
  // Valid names use the characters from space (0x20) to '}' (0x7D), except the equals sign that
  // ends a name. 0x1F and '~' (0x7E) lie just outside the two ends. A name must have at least one
  // character, and a single space will do.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {" ", true},    {"}", true},          {"~", false},        {"\x1F", false},   {"", false},
      {"A=B", false}, {"MY TAG (1)", true}, {"\xC3\xA9", false}, {"a_b-c.d", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsCommentName(c.name), c.valid);
  }
}

TEST(PictureTypes, NumbersAndNamesInAnyCase) {
  // Starts at a value that no case expects, so a parse that reported success without storing its
  // result would fail the check.
  uint32_t type = 99;
  EXPECT_TRUE(ParsePictureType("0", type) && type == 0);
  EXPECT_TRUE(ParsePictureType("20", type) && type == 20);
  // Types run from 0 to 20, and 21 is the first number past them. A name must be given whole, so
  // "front" alone is refused.
  EXPECT_FALSE(ParsePictureType("21", type));
  EXPECT_TRUE(ParsePictureType("Front-Cover", type) && type == 3);
  EXPECT_TRUE(ParsePictureType("publisher-logo", type) && type == 20);
  EXPECT_FALSE(ParsePictureType("front", type));
  EXPECT_FALSE(ParsePictureType("", type));
  EXPECT_EQ(PictureTypeName(4), "back-cover");
  // A number without a name still gets a text to show, so the function has an answer for values
  // found in a file.
  EXPECT_EQ(PictureTypeName(21), "type 21");
}

TEST(ListReadings, ItemsOfAnyBytesComeBackAsTheyWent) {
  // The items hold what could upset a joined list: digits with a colon, nothing at all, the very
  // separator used for display, a NUL and a newline. They must come back equal in number, order
  // and bytes, so no character can serve as a plain separator inside the reading.
  const std::vector<std::string> items = {"12:34", "", "a | b", std::string("\0\n", 2), "x"};
  const TagReading reading = ListReading(items);
  ASSERT_TRUE(reading.HasValue());
  EXPECT_EQ(ListItems(reading), items);
  std::string shown;
  // Joining with a bar is for display and cannot be undone, since an item may itself contain " |
  // "; code that needs the items takes them from ListItems.
  ASSERT_TRUE(DisplayValue(TagClass::kText, ListReading({"First", "Second"}), shown));
  EXPECT_EQ(shown, "First | Second");
  // An empty list counts as no value, unlike a list that holds one empty item among others.
  EXPECT_FALSE(ListReading({}).HasValue());
}

}  // namespace
