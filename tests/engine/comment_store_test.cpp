/*
 * Pins down CommentStore and the two free functions for field names. The store compares keys byte
 * for byte, walks them in unsigned byte order, owns its strings and tells an empty value from an
 * absent name. Ignoring letter case is left to SameFieldName and UpperCaseFieldName, which fold
 * ASCII letters alone, whatever the process locale says.
 */
#include "tags/comment_store.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

namespace {

// Returns the keys as the walk yields them, unsorted, so that a wrong order in the store shows up
// in the comparison.
std::vector<std::string> KeysInOrder(const CommentStore& store) {
  std::vector<std::string> keys;
  for (const auto& entry : store) keys.push_back(entry.first);
  return keys;
}

// Put drops an empty name without any report, and Find on it gives null like any absent name.
TEST(CommentStore, PutWithEmptyNameIsIgnored) {
  CommentStore store;
  store.Put("", "value");
  EXPECT_TRUE(store.Empty());
  EXPECT_EQ(store.Find(""), nullptr);
}

TEST(CommentStore, PutReplacesEarlierValue) {
  CommentStore store;
  store.Put("TITLE", "one");
  store.Put("TITLE", "two");
  ASSERT_EQ(store.Size(), 1u);
  ASSERT_NE(store.Find("TITLE"), nullptr);
  EXPECT_EQ(*store.Find("TITLE"), "two");
}

// Null from Find means absent; an empty value gives a pointer to an empty string. Callers must
// test the pointer, not the text.
TEST(CommentStore, EmptyValueIsPresentNotAbsent) {
  CommentStore store;
  store.Put("TITLE", "");
  const std::string* value = store.Find("TITLE");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, "");
}

// The store does not fold case, so a caller that wants one entry per name must bring names to one
// case before Put.
TEST(CommentStore, KeysCompareExactly) {
  CommentStore store;
  store.Put("Title", "lower");
  store.Put("TITLE", "upper");
  EXPECT_EQ(store.Size(), 2u);
  EXPECT_EQ(*store.Find("Title"), "lower");
  EXPECT_EQ(*store.Find("TITLE"), "upper");
  EXPECT_EQ(store.Find("title"), nullptr);
}

TEST(CommentStore, RemoveReportsWhetherTheNameWasThere) {
  CommentStore store;
  store.Put("ARTIST", "A");
  store.Put("TITLE", "T");
  EXPECT_FALSE(store.Remove("GENRE"));
  EXPECT_FALSE(store.Remove("artist"));
  EXPECT_EQ(store.Size(), 2u);
  EXPECT_TRUE(store.Remove("ARTIST"));
  EXPECT_EQ(store.Find("ARTIST"), nullptr);
  // The remaining key must survive the removal of its neighbour.
  EXPECT_EQ(KeysInOrder(store), std::vector<std::string>{"TITLE"});
  EXPECT_FALSE(store.Remove("ARTIST"));
}

TEST(CommentStore, ClearEmptiesTheStore) {
  CommentStore store;
  store.Put("A", "1");
  store.Put("B", "2");
  store.Clear();
  EXPECT_TRUE(store.Empty());
  EXPECT_EQ(store.Find("A"), nullptr);
}

// Keys compare as unsigned bytes. With signed chars 0xC3 would be -61 and sort before z, changing
// the order in which new comments are appended.
TEST(CommentStore, WalkIsInUnsignedByteOrderOfKeys) {
  struct OrderCase {
    const char* description;
    std::vector<std::string> inserted;
    std::vector<std::string> expected;
  };
  // The prefix case also shows that S (0x53) sorts before the underscore (0x5F), so DISCS precedes
  // DISC_.
  const OrderCase cases[] = {
      {"mixed tag names",
       {"TITLE", "ALBUM", "ZQ_CUSTOM", "ARTIST", "DISC_2"},
       {"ALBUM", "ARTIST", "DISC_2", "TITLE", "ZQ_CUSTOM"}},
      {"N (0x4E) before underscore (0x5F)", {"DISC_2", "DISCNUMBER"}, {"DISCNUMBER", "DISC_2"}},
      {"a prefix before its extensions", {"DISCS", "DISC", "DISC_"}, {"DISC", "DISCS", "DISC_"}},
      {"upper case before lower case", {"a", "Z", "B"}, {"B", "Z", "a"}},
      {"bytes above 0x7F after ASCII", {"\xC3\x84", "z", "~"}, {"z", "~", "\xC3\x84"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.description);
    CommentStore store;
    for (const std::string& key : c.inserted) store.Put(key, "v");
    EXPECT_EQ(KeysInOrder(store), c.expected);
  }
}

// The caller's strings are changed after Put; a store that kept references to them would lose
// TITLE and its value.
TEST(CommentStore, OwnsCopiesOfNamesAndValues) {
  CommentStore store;
  std::string name = "TITLE";
  std::string value = "Hello";
  store.Put(name, value);
  name = "OTHER";
  value = "changed";
  ASSERT_NE(store.Find("TITLE"), nullptr);
  EXPECT_EQ(*store.Find("TITLE"), "Hello");
}

struct NamePair {
  const char* description;
  std::string a;
  std::string b;
  bool same;
};

// Pairs such as [ (0x5B) and { (0x7B) catch a fold that merely flips bit 0x20 without checking for
// a letter. The strings with a NUL are given a length of 3, as they would otherwise end after the
// first letter.
const NamePair kNamePairs[] = {
    {"letter case differs", "Title", "TITLE", true},
    {"identical", "TITLE", "TITLE", true},
    {"both empty", "", "", true},
    {"trailing space", "TITLE ", "TITLE", false},
    {"longer name", "TITLE", "TITLES", false},
    {"different letter", "TITLE", "TITLA", false},
    {"underscore and digits exact", "Disc_2", "DISC_2", true},
    {"[ and { differ by 0x20 but are no letters", "A[", "A{", false},
    {"@ and ` differ by 0x20 but are no letters", "@", "`", false},
    {"Latin-1 A-umlaut is not folded", "\xC4", "\xE4", false},
    {"UTF-8 A-umlaut is not folded", "\xC3\x84", "\xC3\xA4", false},
    {"embedded NUL compared as a byte", std::string("A\0B", 3), std::string("a\0b", 3), true},
    {"embedded NUL against other byte", std::string("A\0B", 3), std::string("A B"), false},
};

TEST(FieldNames, SameFieldNameFoldsOnlyAsciiLetters) {
  for (const NamePair& c : kNamePairs) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(SameFieldName(c.a, c.b), c.same);
    // Swapped arguments must give the same answer.
    EXPECT_EQ(SameFieldName(c.b, c.a), c.same);
  }
}

TEST(FieldNames, SameFieldNameIgnoresTheProcessLocale) {
  // A host may switch to a single-byte locale where tolower folds 0xC4 to 0xE4; field names
  // must still fold only ASCII letters.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  bool switched = false;
  // Locale names differ between systems, so POSIX and Windows spellings are tried until one is
  // accepted.
  for (const char* locale :
       {"en_US.ISO-8859-1", "de_DE.ISO-8859-1", "German_Germany.1252", ".1252"}) {
    if (std::setlocale(LC_CTYPE, locale) != nullptr) {
      switched = true;
      break;
    }
  }
  // Nothing needs restoring here, since a setlocale call that fails leaves the locale as it was.
  if (!switched) GTEST_SKIP() << "no Latin-1 locale installed";
  // Both results are taken under the switched locale but checked after it is restored, so that
  // reporting and later tests run under the old one.
  const bool folded = SameFieldName("\xC4", "\xE4");
  std::string upper = "\xE4x";
  UpperCaseFieldName(upper);
  std::setlocale(LC_CTYPE, previous.c_str());
  EXPECT_FALSE(folded);
  EXPECT_EQ(upper, "\xE4X");
}

// Works in place on the string. The characters @, [, ` and { sit directly beside the letter
// ranges, so a bound that is off by one would alter them.
TEST(FieldNames, UpperCaseRaisesOnlyAsciiLetters) {
  const std::pair<std::string, std::string> cases[] = {
      {"Disc_2", "DISC_2"},
      {"artist", "ARTIST"},
      {"ALREADY", "ALREADY"},
      {"", ""},
      {"a=b", "A=B"},
      {"{[`@~}", "{[`@~}"},
      {"\xE4\xC3\xA4z", "\xE4\xC3\xA4Z"},
      {"az AZ 09", "AZ AZ 09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::string name = c.first;
    UpperCaseFieldName(name);
    EXPECT_EQ(name, c.second);
  }
}

}  // namespace
