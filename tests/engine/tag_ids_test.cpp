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

const TagIdCase kTagIdCases[] = {
    {0, "ALBUM", TagClass::Text},
    {1, "ARTIST", TagClass::Text},
    {2, "", TagClass::Unsupported},
    {3, "GENRE", TagClass::Text},
    {4, "TITLE", TagClass::Text},
    {5, "DATE", TagClass::Text},
    {6, "DURATION", TagClass::Duration},
    {7, "TRACKNUMBER", TagClass::Integer},
    {8, "", TagClass::Unsupported},
    {9, "", TagClass::Unsupported},
    {10, "", TagClass::Cover},
    {11, "", TagClass::Unsupported},
    {12, "", TagClass::Unsupported},
    {13, "MOOD", TagClass::Text},
    {14, "ZQ_CUSTOM", TagClass::Text},
    {15, "RATING", TagClass::Integer},
    {16, "TEMPO", TagClass::Integer},
    {17, "", TagClass::Unsupported},
    {18, "", TagClass::Unsupported},
    {19, "", TagClass::Unsupported},
    {20, "", TagClass::Unsupported},
    {21, "ARTIST", TagClass::Alias},
    {22, "ARTIST", TagClass::Alias},
    {23, "", TagClass::Unsupported},
    {100, "", TagClass::Unsupported},
    {0x7FFFFFFFu, "", TagClass::Unsupported},
    {0x80000000u, "", TagClass::Unsupported},  // negative if taken as signed
    {0x80000004u, "", TagClass::Unsupported},  // TITLE's index with the top bit set
    {4294967295u, "", TagClass::Unsupported},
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
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    EXPECT_TRUE(FLAC__format_vorbiscomment_entry_name_is_legal(name.c_str()));
    for (char ch : name) EXPECT_FALSE(ch >= 'a' && ch <= 'z');
  }
}

TEST(TagIds, OnlyAliasesLieAboveTheLastValueTag) {
  for (const TagIdCase& c : kTagIdCases) {
    SCOPED_TRACE("TagId " + std::to_string(c.id));
    const bool carriesValue = c.tagClass == TagClass::Text || c.tagClass == TagClass::Integer ||
                              c.tagClass == TagClass::Duration || c.tagClass == TagClass::Cover;
    if (carriesValue) {
      EXPECT_LE(c.id, kLastValueTag);
    }
    if (c.tagClass == TagClass::Alias) {
      EXPECT_GT(c.id, kLastValueTag);
    }
  }
}

TEST(TagIds, ResultsAreIndependentCopies) {
  std::string first = FieldNameForTag(TagIdAlbum);
  const std::string second = FieldNameForTag(TagIdTitle);
  EXPECT_EQ(first, "ALBUM");
  EXPECT_EQ(second, "TITLE");
  first[0] = 'X';
  EXPECT_EQ(FieldNameForTag(TagIdAlbum), "ALBUM");
  EXPECT_EQ(second, "TITLE");
}

}  // namespace
