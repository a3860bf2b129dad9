/*
 * Searches the tag table as it is at run time: identifiers are found by stepping up or by passing
 * the highest row, names by lengthening one until no row matches.
 */
#include "support/tags_without_row.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/tag_table.h"

namespace {

bool HasRow(TagId id) {
  const std::vector<TagInfo>& rows = TagRows();
  return std::any_of(rows.begin(), rows.end(), [id](const TagInfo& row) { return row.id == id; });
}

bool NameHasRow(const std::string& name) {
  const std::vector<TagInfo>& rows = TagRows();
  return std::any_of(rows.begin(), rows.end(), [&name](const TagInfo& row) {
    return EqualIgnoringAsciiCase(row.name, name);
  });
}

}  // namespace

TagId IdWithoutRow(TagId from) {
  TagId id = from;
  while (HasRow(id)) ++id;
  return id;
}

TagId IdPastEveryRow() {
  TagId past = 0;
  // Rows 0, 5 and 9 give 10; an empty table gives 0.
  for (const TagInfo& row : TagRows()) past = std::max<TagId>(past, row.id + 1);
  return past;
}

std::string FieldWithoutRow() {
  std::string name = "UNLISTED";
  while (NameHasRow(name)) name += 'X';
  return name;
}
