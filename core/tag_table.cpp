#include "core/tag_table.h"

#include <iterator>

namespace {

struct TagRow {
  const char* fieldName;  // null when the identifier names no comment
  TagClass tagClass;
};

// Indexed by TagId; every identifier past the end has neither a name nor a class.
constexpr TagRow kTagRows[] = {
    {"ALBUM", TagClass::Text},           // 0
    {"ARTIST", TagClass::Text},          // 1
    {nullptr, TagClass::Unsupported},    // 2
    {"GENRE", TagClass::Text},           // 3
    {"TITLE", TagClass::Text},           // 4
    {"DATE", TagClass::Text},            // 5
    {"DURATION", TagClass::Duration},    // 6
    {"TRACKNUMBER", TagClass::Integer},  // 7
    {nullptr, TagClass::Unsupported},    // 8
    {nullptr, TagClass::Unsupported},    // 9
    {nullptr, TagClass::Cover},          // 10
    {nullptr, TagClass::Unsupported},    // 11
    {nullptr, TagClass::Unsupported},    // 12
    {"MOOD", TagClass::Text},            // 13
    {"ZQ_CUSTOM", TagClass::Text},       // 14
    {"RATING", TagClass::Integer},       // 15
    {"TEMPO", TagClass::Integer},        // 16
    {nullptr, TagClass::Unsupported},    // 17
    {nullptr, TagClass::Unsupported},    // 18
    {nullptr, TagClass::Unsupported},    // 19
    {nullptr, TagClass::Unsupported},    // 20
    {"ARTIST", TagClass::Alias},         // 21
    {"ARTIST", TagClass::Alias},         // 22
};

const TagRow* RowOf(TagId id) {
  // TagId is unsigned, so identifiers with the top bit set fall past the end as well.
  if (id >= std::size(kTagRows)) return nullptr;
  return &kTagRows[id];
}

}  // namespace

std::string FieldNameForTag(TagId id) {
  const TagRow* row = RowOf(id);
  if (row == nullptr || row->fieldName == nullptr) return std::string();
  return row->fieldName;
}

TagClass ClassOfTag(TagId id) {
  const TagRow* row = RowOf(id);
  return row == nullptr ? TagClass::Unsupported : row->tagClass;
}

const std::vector<TagInfo>& KnownTags() {
  static const std::vector<TagInfo> tags = [] {
    std::vector<TagInfo> named;
    for (TagId id = 0; id <= kLastValueTag; ++id) {
      const TagRow& row = kTagRows[id];
      const bool valued = row.tagClass == TagClass::Text || row.tagClass == TagClass::Integer ||
                          row.tagClass == TagClass::Duration;
      if (valued) named.push_back({id, row.fieldName, row.tagClass});
    }
    named.push_back({TagIdCover, "COVER", TagClass::Cover});
    return named;
  }();
  return tags;
}
