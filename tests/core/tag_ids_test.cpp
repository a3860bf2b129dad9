// The tag table's own rules, what looking an identifier up gives for identifiers with and
// without a row, and the README's table of kinds held against it.
#include "core/tag_table.h"

#include <FLAC/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char* ClassName(TagClass tagClass) {
  switch (tagClass) {
    case TagClass::kText:
      return "text";
    case TagClass::kInteger:
      return "integer";
    case TagClass::kDuration:
      return "duration";
    case TagClass::kCover:
      return "cover";
    case TagClass::kAlias:
      return "alias";
    case TagClass::kUnsupported:
      break;
  }
  return "unsupported";
}

bool HasRow(TagId id) {
  for (const TagInfo& row : TagRows()) {
    if (row.id == id) return true;
  }
  return false;
}

TEST(TagTable, NoTwoRowsShareAnIdentifierNorTwoTagsWithAValueAName) {
  std::set<TagId> ids;
  std::set<std::string> names;
  for (const TagInfo& row : TagRows()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(ids.insert(row.id).second) << "identifier " << row.id << " twice";
    EXPECT_NE(row.tagClass, TagClass::kUnsupported);
    if (CarriesValue(row.tagClass)) {
      EXPECT_TRUE(names.insert(row.name).second);
    }
  }
}

TEST(TagTable, AnAliasNamesTheFieldOfATextTag) {
  for (const TagInfo& row : TagRows()) {
    if (row.tagClass != TagClass::kAlias) continue;
    SCOPED_TRACE("alias " + std::to_string(row.id));
    bool found = false;
    for (const TagInfo& other : TagRows()) {
      found = found || (other.tagClass == TagClass::kText && std::string(other.name) == row.name);
    }
    EXPECT_TRUE(found) << row.name;
  }
}

TEST(TagTable, EveryFieldNameIsALegalUpperCaseCommentName) {
  for (const TagInfo& row : TagRows()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(FLAC__format_vorbiscomment_entry_name_is_legal(row.name));
    for (const char* c = row.name; *c != '\0'; ++c) EXPECT_FALSE(*c >= 'a' && *c <= 'z');
  }
}

TEST(TagTable, EachRowIsWhatItsIdentifierLooksUp) {
  for (const TagInfo& row : TagRows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ClassOfTag(row.id), row.tagClass);
    // The cover is a picture, not a comment: it has no field name.
    EXPECT_EQ(FieldNameForTag(row.id), row.tagClass == TagClass::kCover ? "" : row.name);
  }
}

TEST(TagTable, AnIdentifierWithoutARowNamesNothing) {
  std::vector<TagId> ids = {0x7FFFFFFFu, 0xFFFFFFFFu};
  for (const TagInfo& row : TagRows()) {
    // Its neighbours, and the same identifier with the top bit set (negative if signed).
    ids.insert(ids.end(), {row.id + 1, row.id - 1, row.id | 0x80000000u});
  }
  for (const TagId id : ids) {
    if (HasRow(id)) continue;
    SCOPED_TRACE("TagId " + std::to_string(id));
    EXPECT_EQ(FieldNameForTag(id), "");
    EXPECT_EQ(ClassOfTag(id), TagClass::kUnsupported);
  }
}

TEST(TagTable, TheLastValueTagIsTheHighestIdentifierWithAValue) {
  bool reached = false;
  for (const TagInfo& row : TagRows()) {
    if (!CarriesValue(row.tagClass)) continue;
    EXPECT_LE(row.id, kLastValueTag) << row.name;
    reached = reached || row.id == kLastValueTag;
  }
  EXPECT_TRUE(reached);
}

TEST(TagTable, RowsComeInIdentifierOrderAndTheCoverIsItsOwnRow) {
  const std::vector<TagInfo>& rows = TagRows();
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].id, rows[i].id) << rows[i].name;
  size_t covers = 0;
  for (const TagInfo& row : rows) {
    if (row.tagClass != TagClass::kCover) continue;
    ++covers;
    EXPECT_EQ(row.id, TagIdCover);
    EXPECT_STREQ(row.name, "COVER");
  }
  EXPECT_EQ(covers, 1u);
}

TEST(TagTable, TheHostsTagsAreTheRowsWithAValueInIdentifierOrderTheCoverLast) {
  std::vector<TagId> expected, cover;
  for (const TagInfo& row : TagRows()) {
    if (CarriesValue(row.tagClass)) {
      (row.tagClass == TagClass::kCover ? cover : expected).push_back(row.id);
    }
  }
  expected.insert(expected.end(), cover.begin(), cover.end());
  std::vector<TagId> listed;
  for (const TagInfo& tag : KnownTags()) listed.push_back(tag.id);
  EXPECT_EQ(listed, expected);
}

// The first cell of each row of the README's "| kind | value at the interface |" table.
std::set<std::string> ReadmeKinds(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> kinds;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("| kind | value at the interface |", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside || line.rfind("|---", 0) == 0) continue;
    if (line.rfind("| ", 0) != 0) break;
    const size_t end = line.find(" |", 2);
    if (end == std::string::npos) break;
    kinds.insert(line.substr(2, end - 2));
  }
  return kinds;
}

// The README describes each kind of tag, not each tag: a new row of a known kind needs no
// word of it, and a new kind cannot go undescribed.
TEST(TagTable, TheReadmeDescribesEachKindTheTableUses) {
  const std::set<std::string> described = ReadmeKinds(TESSARY_SOURCE_DIR "/README.md");
  ASSERT_FALSE(described.empty()) << "no table of kinds in the README";
  std::set<std::string> used;
  for (const TagInfo& row : TagRows()) used.insert(ClassName(row.tagClass));
  for (const std::string& kind : used) EXPECT_EQ(described.count(kind), 1u) << "missing: " << kind;
  for (const std::string& kind : described) EXPECT_EQ(used.count(kind), 1u) << "extra: " << kind;
}

}  // namespace
