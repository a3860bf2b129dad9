/*
 * Holds the tag table and answers questions about a tag from its row. Lookups by identifier go
 * through RowOf, a binary search that depends on the order of the rows, which is checked at
 * compile time along with the bounds on field names. A row's class then decides whether the tag
 * carries a value and where KnownTags lists it.
 */
#include "core/tag_table.h"

#include <algorithm>
#include <iterator>

namespace {

// In identifier order; an identifier with no row has neither a name nor a class.
constexpr TagInfo kTagRows[] = {
    {TagIdAlbum, "ALBUM", TagClass::kText},
    {TagIdArtist, "ARTIST", TagClass::kText},
    {TagIdGenre, "GENRE", TagClass::kText},
    {TagIdTitle, "TITLE", TagClass::kText},
    {TagIdDate, "DATE", TagClass::kText},
    {TagIdDuration, "DURATION", TagClass::kDuration},
    {TagIdTrackNumber, "TRACKNUMBER", TagClass::kInteger},
    {TagIdCover, "COVER", TagClass::kCover},
    {TagIdMood, "MOOD", TagClass::kText},
    {TagIdCustom, "ZQ_CUSTOM", TagClass::kText},
    {TagIdRating, "RATING", TagClass::kInteger},
    {TagIdTempo, "TEMPO", TagClass::kInteger},
    {TagIdArtistAlias1, "ARTIST", TagClass::kAlias},
    {TagIdArtistAlias2, "ARTIST", TagClass::kAlias},
};

// Comparing with >= refuses a repeated identifier as well as a descending one.
constexpr bool InIdentifierOrder() {
  for (size_t i = 1; i < std::size(kTagRows); ++i) {
    if (kTagRows[i - 1].id >= kTagRows[i].id) return false;
  }
  return true;
}
static_assert(InIdentifierOrder(), "the tag table is in identifier order, each one once");

// The compile-time form of CarriesValue, which forwards here, so the checks below and callers at
// run time share one list of classes.
constexpr bool CarriesValueHere(TagClass tagClass) {
  return tagClass == TagClass::kText || tagClass == TagClass::kInteger ||
         tagClass == TagClass::kDuration || tagClass == TagClass::kCover;
}

// Stops at the first difference or at the end of `a`; the names are equal only if both have then
// reached their terminator, so "ART" and "ARTIST" differ.
constexpr bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

constexpr size_t NameLength(const char* name) {
  size_t length = 0;
  while (name[length] != '\0') ++length;
  return length;
}

// The field names the comments of a file are sorted into: those of the rows with a value,
// the cover's aside, each counted once.
constexpr bool FieldNamesFitTheirBounds() {
  size_t distinct = 0;
  for (size_t i = 0; i < std::size(kTagRows); ++i) {
    const TagInfo& row = kTagRows[i];
    if (!CarriesValueHere(row.tagClass) || row.tagClass == TagClass::kCover) continue;
    if (NameLength(row.name) >= kFieldNameLimit) return false;
    bool earlier = false;
    // A name counts only at its first row with a value. The table as it stands gives 11: its 14
    // rows less the cover and the two aliases.
    for (size_t j = 0; j < i; ++j) {
      earlier = earlier ||
                (CarriesValueHere(kTagRows[j].tagClass) &&
                 kTagRows[j].tagClass != TagClass::kCover && SameName(kTagRows[j].name, row.name));
    }
    distinct += earlier ? 0 : 1;
  }
  return distinct <= kMostFieldNames;
}
static_assert(FieldNamesFitTheirBounds(), "the table's field names fit kMostFieldNames slots");

constexpr TagId LastValueTag() {
  TagId last = 0;
  for (const TagInfo& row : kTagRows) {
    // Rows ascend by identifier, so the last match is the highest; here that is TagIdTempo, as the
    // aliases after it carry no value.
    if (CarriesValueHere(row.tagClass)) last = row.id;
  }
  return last;
}

const TagInfo* RowOf(TagId id) {
  const TagInfo* end = std::end(kTagRows);
  const TagInfo* row = std::lower_bound(
      std::begin(kTagRows), end, id, [](const TagInfo& r, TagId wanted) { return r.id < wanted; });
  // lower_bound gives the first row not below `id`, which for an identifier without a row is the
  // next higher one or the end; hence both tests.
  return row != end && row->id == id ? row : nullptr;
}

}  // namespace

extern const TagId kLastValueTag = LastValueTag();

const std::vector<TagInfo>& TagRows() {
  static const std::vector<TagInfo> rows(std::begin(kTagRows), std::end(kTagRows));
  return rows;
}

std::string FieldNameForTag(TagId id) {
  const TagInfo* row = RowOf(id);
  // An alias does get a name here: TagIdArtistAlias1 gives "ARTIST", although it carries no value.
  if (row == nullptr || row->tagClass == TagClass::kCover) return std::string();
  return row->name;
}

TagClass ClassOfTag(TagId id) {
  const TagInfo* row = RowOf(id);
  return row == nullptr ? TagClass::kUnsupported : row->tagClass;
}

bool CarriesValue(TagClass tagClass) {
  return CarriesValueHere(tagClass);
}

const std::vector<TagInfo>& KnownTags() {
  static const std::vector<TagInfo> tags = [] {
    std::vector<TagInfo> named;
    for (const TagInfo& row : kTagRows) {
      if (CarriesValue(row.tagClass) && row.tagClass != TagClass::kCover) named.push_back(row);
    }
    // A second pass puts the cover last although its row stands mid-table; the first pass keeps
    // the others in identifier order.
    for (const TagInfo& row : kTagRows) {
      if (row.tagClass == TagClass::kCover) named.push_back(row);
    }
    return named;
  }();
  return tags;
}
