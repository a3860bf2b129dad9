#include "core/tag_table.h"

#include <iterator>

namespace {

struct TagRow {
  const char* fieldName;  // null when the identifier names no comment
  TagClass tagClass;
};

// Indexed by TagId; every identifier past the end has neither a name nor a class.
constexpr TagRow kTagRows[] = {
    {"ALBUM", TagClass::kText},           // 0
    {"ARTIST", TagClass::kText},          // 1
    {nullptr, TagClass::kUnsupported},    // 2
    {"GENRE", TagClass::kText},           // 3
    {"TITLE", TagClass::kText},           // 4
    {"DATE", TagClass::kText},            // 5
    {"DURATION", TagClass::kDuration},    // 6
    {"TRACKNUMBER", TagClass::kInteger},  // 7
    {nullptr, TagClass::kUnsupported},    // 8
    {nullptr, TagClass::kUnsupported},    // 9
    {nullptr, TagClass::kCover},          // 10
    {nullptr, TagClass::kUnsupported},    // 11
    {nullptr, TagClass::kUnsupported},    // 12
    {"MOOD", TagClass::kText},            // 13
    {"ZQ_CUSTOM", TagClass::kText},       // 14
    {"RATING", TagClass::kInteger},       // 15
    {"TEMPO", TagClass::kInteger},        // 16
    {nullptr, TagClass::kUnsupported},    // 17
    {nullptr, TagClass::kUnsupported},    // 18
    {nullptr, TagClass::kUnsupported},    // 19
    {nullptr, TagClass::kUnsupported},    // 20
    {"ARTIST", TagClass::kAlias},         // 21
    {"ARTIST", TagClass::kAlias},         // 22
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
  return row == nullptr ? TagClass::kUnsupported : row->tagClass;
}

const std::vector<TagInfo>& KnownTags() {
  static const std::vector<TagInfo> tags = [] {
    std::vector<TagInfo> named;
    for (TagId id = 0; id <= kLastValueTag; ++id) {
      const TagRow& row = kTagRows[id];
      const bool valued = row.tagClass == TagClass::kText || row.tagClass == TagClass::kInteger ||
                          row.tagClass == TagClass::kDuration;
      if (valued) named.push_back({id, row.fieldName, row.tagClass});
    }
    named.push_back({TagIdCover, "COVER", TagClass::kCover});
    return named;
  }();
  return tags;
}
