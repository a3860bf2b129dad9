/*
 * Exercises a store that keeps one value for each field name in the tag table, along with the name
 * folding it relies on. Values enter through Put, which wants the table's exact spelling, through
 * PutComment, which ignores ASCII letter case, or in bulk through StoreOfComments; a name outside
 * the table is dropped silently. They are read back with Find by exact name or FindTag by
 * identifier, where a null pointer means absent and an empty string is a value like any other. The
 * last tests call SameFieldName and UpperCaseFieldName directly, and one of them changes the
 * process locale and has to restore it.
 */
#include "tags/comment_store.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/tag_table.h"
#include "tags/comment_list.h"

namespace {

// Every field name the host's tags read, as the tag table spells them.
std::vector<std::string> TagTableNames() {
  std::vector<std::string> names;
  for (const TagInfo& tag : KnownTags()) {
    // The cover is left out because it is not held as a comment; the store refuses the name
    // "COVER" as well.
    if (tag.tagClass != TagClass::kCover) names.push_back(tag.name);
  }
  return names;
}

TEST(CommentStore, PutWithEmptyNameIsIgnored) {
  CommentStore store;
  store.Put("", "value");
  store.PutComment("", "value");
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

TEST(CommentStore, EmptyValueIsPresentNotAbsent) {
  CommentStore store;
  store.Put("TITLE", "");
  const std::string* value = store.Find("TITLE");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, "");
}

// Each name gets its own value, so two names sharing a slot would show. The size check relies on
// the table's names being distinct.
TEST(CommentStore, HoldsEveryNameOfTheTagTable) {
  const std::vector<std::string> names = TagTableNames();
  CommentStore store;
  for (const std::string& name : names) store.Put(name, "value of " + name);
  EXPECT_EQ(store.Size(), names.size());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_NE(store.Find(name), nullptr);
    EXPECT_EQ(*store.Find(name), "value of " + name);
  }
}

TEST(CommentStore, FindTagGivesTheValueOfTheTagsFieldName) {
  CommentStore store;
  for (const std::string& name : TagTableNames()) store.Put(name, "value of " + name);
  // Goes past the last value tag on purpose, to cover identifiers that must find nothing.
  for (TagId id = 0; id <= kLastValueTag + 8; ++id) {
    SCOPED_TRACE(id);
    const std::string name = FieldNameForTag(id);
    // The class alone does not decide: an identifier past kLastValueTag finds nothing even if it
    // has one of these classes, hence the second condition below.
    const bool valued = ClassOfTag(id) == TagClass::kText || ClassOfTag(id) == TagClass::kInteger ||
                        ClassOfTag(id) == TagClass::kDuration;
    if (valued && id <= kLastValueTag) {
      ASSERT_NE(store.FindTag(id), nullptr);
      EXPECT_EQ(*store.FindTag(id), "value of " + name);
    } else {
      EXPECT_EQ(store.FindTag(id), nullptr);
    }
  }
  store.Remove("TITLE");
  EXPECT_EQ(store.FindTag(TagIdTitle), nullptr);
  EXPECT_EQ(CommentStore().FindTag(TagIdAlbum), nullptr);
}

// Near misses of real names: other case, a trailing space, a missing letter, a longer name. Put
// matches exactly, so even "Title" is dropped.
TEST(CommentStore, KeepsNoOtherName) {
  const char* const others[] = {"COMMENT",     "Title",  "TITLE ",   "TITL",
                                "ALBUMARTIST", "DISC_2", "\xC3\x84", "COVER"};
  CommentStore store;
  for (const char* name : others) {
    SCOPED_TRACE(name);
    store.Put(name, "v");
    EXPECT_EQ(store.Find(name), nullptr);
  }
  EXPECT_TRUE(store.Empty());
}

TEST(CommentStore, PutCommentIgnoresLetterCaseOnly) {
  CommentStore store;
  store.PutComment("title", "lower");
  store.PutComment("Artist", "mixed");
  store.PutComment("TITLE ", "trailing space");
  store.PutComment("ZQ_custom", "custom");
  // Four comments went in, but "TITLE " with its trailing space matches no name and was dropped.
  EXPECT_EQ(store.Size(), 3u);
  EXPECT_EQ(*store.Find("TITLE"), "lower");
  EXPECT_EQ(*store.Find("ARTIST"), "mixed");
  EXPECT_EQ(*store.Find("ZQ_CUSTOM"), "custom");
  EXPECT_EQ(store.Find("title"), nullptr) << "lookups stay exact";
  store.PutComment("TiTlE", "last one wins");
  EXPECT_EQ(*store.Find("TITLE"), "last one wins");
}

TEST(CommentStore, RemoveReportsWhetherTheNameWasThere) {
  CommentStore store;
  store.Put("ARTIST", "A");
  store.Put("TITLE", "T");
  EXPECT_FALSE(store.Remove("GENRE"));
  // Removal is exact like Find, so the lower-case name leaves ARTIST in place.
  EXPECT_FALSE(store.Remove("artist"));
  EXPECT_EQ(store.Size(), 2u);
  EXPECT_TRUE(store.Remove("ARTIST"));
  EXPECT_EQ(store.Find("ARTIST"), nullptr);
  EXPECT_EQ(store.Size(), 1u);
  EXPECT_NE(store.Find("TITLE"), nullptr);
  EXPECT_FALSE(store.Remove("ARTIST"));
}

TEST(CommentStore, ClearEmptiesTheStore) {
  CommentStore store;
  store.Put("ALBUM", "1");
  store.Put("DATE", "2");
  store.Clear();
  EXPECT_TRUE(store.Empty());
  EXPECT_EQ(store.Find("ALBUM"), nullptr);
}

// The store is made from a file's comments and read long after they are gone; under the
// sanitizers a value that still pointed into them would show.
TEST(CommentStore, ValuesOutliveTheCommentsTheyWereTakenFrom) {
  CommentStore store;
  {
    // Held by pointer so that the list is destroyed at the end of this block. The 64 characters
    // are too long for the usual inline string storage, so a stale reference would point into
    // freed heap memory.
    auto comments = std::make_unique<CommentList>(
        CommentList{{"TITLE", std::string(64, 't')}, {"ARTIST", "a"}});
    store = StoreOfComments(*comments);
    // The joined value is a temporary that dies with this statement, so PutComment has to copy it.
    store.PutComment(comments->back().name, comments->back().value + "b");
    comments->front().value.assign(64, 'x');
  }
  ASSERT_NE(store.Find("TITLE"), nullptr);
  EXPECT_EQ(*store.Find("TITLE"), std::string(64, 't'));
  ASSERT_NE(store.Find("ARTIST"), nullptr);
  EXPECT_EQ(*store.Find("ARTIST"), "ab");
}

// TITLE comes in three spellings and the last, "third", wins. Of six comments three names remain:
// COMMENT is no tag, while the empty Mood is kept.
TEST(CommentStore, StoreOfCommentsTakesTheLastCommentOfEachName) {
  const CommentList comments = {{"Title", "first"},  {"COMMENT", "not a tag"}, {"ARTIST", "artist"},
                                {"TITLE", "second"}, {"title", "third"},       {"Mood", ""}};
  const CommentStore store = StoreOfComments(comments);
  EXPECT_EQ(store.Size(), 3u);
  EXPECT_EQ(*store.Find("TITLE"), "third");
  EXPECT_EQ(*store.Find("ARTIST"), "artist");
  EXPECT_EQ(*store.Find("MOOD"), "");
  EXPECT_EQ(store.Find("COMMENT"), nullptr);
}

// The names are std::string and not char pointers, so that they can hold a NUL byte.
struct NamePair {
  const char* description;
  std::string a;
  std::string b;
  bool same;
};

// '[' is 0x5B and '{' is 0x7B, so a fold that merely ignored bit 0x20 would call them equal.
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
    // Checked in both orders, since the comparison must not depend on which name comes first.
    EXPECT_EQ(SameFieldName(c.a, c.b), c.same);
    EXPECT_EQ(SameFieldName(c.b, c.a), c.same);
  }
}

TEST(FieldNames, SameFieldNameIgnoresTheProcessLocale) {
  // A host may switch to a single-byte locale where tolower folds 0xC4 to 0xE4; field names
  // must still fold only ASCII letters.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  bool switched = false;
  // Locale names differ between platforms, so the first one the system accepts is used.
  for (const char* locale :
       {"en_US.ISO-8859-1", "de_DE.ISO-8859-1", "German_Germany.1252", ".1252"}) {
    if (std::setlocale(LC_CTYPE, locale) != nullptr) {
      switched = true;
      break;
    }
  }
  // Nothing was switched in this case, so there is nothing to restore before leaving.
  if (!switched) GTEST_SKIP() << "no Latin-1 locale installed";
  // Both results are collected while the locale is active and checked only after it is restored,
  // so a failing check cannot leave the changed locale to later tests.
  const bool folded = SameFieldName("\xC4", "\xE4");
  std::string upper = "\xE4x";
  UpperCaseFieldName(upper);
  std::setlocale(LC_CTYPE, previous.c_str());
  EXPECT_FALSE(folded);
  EXPECT_EQ(upper, "\xE4X");
}

// Includes the characters just outside the letter ranges, such as '`' and '{', and bytes above
// 0x7F, all of which must pass through unchanged.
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
