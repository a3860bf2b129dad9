// The tag table's own rules, what looking an identifier up gives for identifiers with and
// without a row, and the README's table of tags held against it.
#include "core/tag_table.h"

#include <FLAC/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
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

// The README's "| id | name | kind | ... |" table: "id name kind" for each identifier.
std::set<std::string> ReadmeRows(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> rows;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("| id | name | kind |", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("|---", 0) == 0) continue;
    if (line.rfind("|", 0) != 0) break;
    std::vector<std::string> cells;
    std::stringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) {
      cells.push_back(cell.substr(cell.find_first_not_of(' ')));
      cells.back().erase(cells.back().find_last_not_of(' ') + 1);
    }
    if (cells.size() < 3) break;
    // "21, 22" is one row for each identifier.
    std::stringstream ids(cells[0]);
    for (std::string id; std::getline(ids, id, ',');) {
      rows.insert(std::to_string(std::stoul(id)) + " " + cells[1] + " " + cells[2]);
    }
  }
  return rows;
}

TEST(TagTable, TheReadmeListsEveryRowAsTheTableHasIt) {
  const std::set<std::string> documented = ReadmeRows(TESSARY_SOURCE_DIR "/README.md");
  ASSERT_FALSE(documented.empty()) << "no tag table in the README";
  std::set<std::string> table;
  for (const TagInfo& row : TagRows()) {
    table.insert(std::to_string(row.id) + " " + row.name + " " + ClassName(row.tagClass));
  }
  for (const std::string& row : table) EXPECT_EQ(documented.count(row), 1u) << "missing: " << row;
  for (const std::string& row : documented) EXPECT_EQ(table.count(row), 1u) << "extra: " << row;
}

}  // namespace
