// Edits and reads of a TagFile the way a host makes them, shared by the tests of tagfile/. It is
// header-only because the support library does not link tagfile/; only programs that do
// include it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "core/unicode.h"
#include "support/flac_fixture.h"
#include "tagfile/tag_file.h"

// Sets a text tag from UTF-8 as a host hands text over: UTF-16 with its terminator counted.
inline TagResult PutText(TagFile& file, TagId id, const std::string& utf8) {
  Utf16String text = Utf16FromUtf8(utf8);
  text.push_back(0);
  return file.SetTag(id, TagValueKindText, text.data(),
                     static_cast<uint32_t>(text.size() * sizeof(Utf16Char)));
}

// The edits below must be accepted; a refusal fails the calling test.
inline void SetText(TagFile& file, TagId id, const std::string& utf8) {
  ASSERT_EQ(PutText(file, id, utf8), TagResultOk);
}

inline void RemoveTag(TagFile& file, TagId id) {
  ASSERT_EQ(file.SetTag(id, TagValueKindText, nullptr, 0), TagResultOk);
}

inline TagResult PutCover(TagFile& file, const Bytes& bytes) {
  return file.SetTag(TagIdCover, TagValueKindInteger, bytes.data(),
                     static_cast<uint32_t>(bytes.size()));
}

inline void SetCover(TagFile& file, const Bytes& bytes) {
  ASSERT_EQ(PutCover(file, bytes), TagResultOk);
}

inline void ClearCover(TagFile& file) {
  ASSERT_EQ(file.SetTag(TagIdCover, TagValueKindInteger, nullptr, 0), TagResultOk);
}

// Every field name (upper case) with the value of its last comment, as the full comment list
// gives them, for comparing with what a case expects; a comment without a name has no field.
using Store = std::map<std::string, std::string>;

inline Store StoreOf(const TagFile& file) {
  Store store;
  for (const Comment& comment : file.AllComments()) {
    if (comment.name.empty()) continue;
    std::string name = comment.name;
    UpperCaseFieldName(name);
    store[name] = comment.value;
  }
  return store;
}

// The held cover bytes; empty when no buffer is held (or an empty one).
inline Bytes CoverOf(const TagFile& file) {
  const CoverBytes& cover = file.Cover();
  if (!cover.coverData) return {};
  return Bytes(cover.coverData.get(), cover.coverData.get() + cover.coverSize);
}

// How a commit must have reached the file.
enum class Write { kNone, kInPlace, kRewritten };

// Checks the file at `path` against how the commit was to write it: untouched (bytes and
// modification time), in place (the same size) or rewritten (another size).
inline void ExpectWritten(Write write, const std::string& path, const Bytes& before,
                          const Bytes& after, std::filesystem::file_time_type timeBefore) {
  switch (write) {
    case Write::kNone:
      EXPECT_TRUE(after == before) << "a commit with nothing to write changed the file";
      EXPECT_TRUE(std::filesystem::last_write_time(std::filesystem::u8path(path)) == timeBefore);
      break;
    case Write::kInPlace:
      EXPECT_EQ(after.size(), before.size()) << "written through a rewrite";
      break;
    case Write::kRewritten:
      EXPECT_NE(after.size(), before.size()) << "written in place";
      break;
  }
}
