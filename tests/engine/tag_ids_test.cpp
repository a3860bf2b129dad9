/*
 * Checks the mapping from numeric tag identifiers to a field name and a class against one table of
 * expected values. The table feeds three tests: the exact mapping, the form of each name, and the
 * place of aliases relative to `kLastValueTag`. A row added there is covered by all three, so a
 * new identifier has to satisfy each rule. A last test calls the lookup directly and alters one
 * result to show that others are unaffected.
 */
#include "core/tag_table.h"

#include <FLAC/format.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct TagIdCase {
  TagId id;
  const char* fieldName;
  TagClass tagClass;
};

// Ids 21 and 22 are aliases: they carry the name of ARTIST, id 1, but a class of their own.
const TagIdCase kTagIdCases[] = {
    {0, "ALBUM", TagClass::kText},
    {1, "ARTIST", TagClass::kText},
    {2, "", TagClass::kUnsupported},
    {3, "GENRE", TagClass::kText},
    {4, "TITLE", TagClass::kText},
    {5, "DATE", TagClass::kText},
    {6, "DURATION", TagClass::kDuration},
    {7, "TRACKNUMBER", TagClass::kInteger},
    {8, "", TagClass::kUnsupported},
    {9, "", TagClass::kUnsupported},
    {10, "", TagClass::kCover},
    {11, "", TagClass::kUnsupported},
    {12, "", TagClass::kUnsupported},
    {13, "MOOD", TagClass::kText},
    {14, "ZQ_CUSTOM", TagClass::kText},
    {15, "RATING", TagClass::kInteger},
    {16, "TEMPO", TagClass::kInteger},
    {17, "", TagClass::kUnsupported},
    {18, "", TagClass::kUnsupported},
    {19, "", TagClass::kUnsupported},
    {20, "", TagClass::kUnsupported},
    {21, "ARTIST", TagClass::kAlias},
    {22, "ARTIST", TagClass::kAlias},
    {23, "", TagClass::kUnsupported},
    {100, "", TagClass::kUnsupported},
    {0x7FFFFFFFu, "", TagClass::kUnsupported},
    {0x80000000u, "", TagClass::kUnsupported},  // negative if taken as signed
    {0x80000004u, "", TagClass::kUnsupported},  // TITLE's index with the top bit set
    {4294967295u, "", TagClass::kUnsupported},
};

TEST(TagIds, FieldNameAndClassOfEveryIdentifier) {
  for (const TagIdCase& c : kTagIdCases) {
    SCOPED_TRACE("TagId " + std::to_string(c.id));
    EXPECT_EQ(FieldNameForTag(c.id), c.fieldName);
    EXPECT_EQ(ClassOfTag(c.id), c.tagClass);
  }
}

TEST(TagIds, EveryFieldNameIsALegalUpperCaseCommentName) {
  for (const TagIdCase& c : kTagIdCases) {
    const std::string name = FieldNameForTag(c.id);
    // Unsupported tags and the cover have no field name, and so nothing to check.
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    EXPECT_TRUE(FLAC__format_vorbiscomment_entry_name_is_legal(name.c_str()));
    for (char ch : name) EXPECT_FALSE(ch >= 'a' && ch <= 'z');
  }
}

TEST(TagIds, OnlyAliasesLieAboveTheLastValueTag) {
  for (const TagIdCase& c : kTagIdCases) {
    SCOPED_TRACE("TagId " + std::to_string(c.id));
    const bool carriesValue = c.tagClass == TagClass::kText || c.tagClass == TagClass::kInteger ||
                              c.tagClass == TagClass::kDuration || c.tagClass == TagClass::kCover;
    if (carriesValue) {
      // Values and aliases must stay on opposite sides of this bound: here values reach up to 16,
      // and the aliases are 21 and 22.
      EXPECT_LE(c.id, kLastValueTag);
    }
    if (c.tagClass == TagClass::kAlias) {
      EXPECT_GT(c.id, kLastValueTag);
    }
  }
}

TEST(TagIds, ResultsAreIndependentCopies) {
  std::string first = FieldNameForTag(TagIdAlbum);
  const std::string second = FieldNameForTag(TagIdTitle);
  EXPECT_EQ(first, "ALBUM");
  EXPECT_EQ(second, "TITLE");
  // Changing one result must reach neither a later lookup nor a string fetched earlier.
  first[0] = 'X';
  EXPECT_EQ(FieldNameForTag(TagIdAlbum), "ALBUM");
  EXPECT_EQ(second, "TITLE");
}

}  // namespace
