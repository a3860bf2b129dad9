// Every row of the tag table through the module as a host drives it: the value written under
// its identifier lands in the file as the row says (a comment of its field name, the front
// cover, nothing for the duration) and reads back; an alias only removes; an identifier with
// no row is refused on both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com_test_support.h"
#include "core/tag_table.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"

namespace {

// Samples in each test file's audio. DurationRow expects exactly 1000 ms from it, so the two
// numbers must change together.
constexpr uint32_t kOneSecond = 44100;

// Compares the whole entry, name and value, case included. CountOf below looks at the name alone.
bool Holds(const std::vector<std::string>& entries, const std::string& entry) {
  for (const std::string& e : entries) {
    if (e == entry) return true;
  }
  return false;
}

// The entries of `entries` whose name is `name`.
size_t CountOf(const std::vector<std::string>& entries, const std::string& name) {
  size_t count = 0;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The "=" is part of the prefix, so counting TITLE does not also count an entry such as
  // TITLESORT=x.
  for (const std::string& e : entries) count += e.rfind(name + "=", 0) == 0 ? 1 : 0;
  return count;
}

std::string Describe(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e + "; ";
  return text;
}

// Each row helper makes its own file through WriteFile, changes it through OnFile and then checks
// the bytes on disk, so no row depends on what an earlier one left behind.
class TagTableRoundTripTest : public PluginTest {
 protected:
  // A one-second file holding one comment of every text field the table names.
  std::string WriteFile(const std::string& name) {
    std::vector<std::string> comments;
    for (const TagInfo& row : TagRows()) {
      // Rows may share a field name. A second "=old" entry for it would upset the count of one
      // that TextRow expects after its write, so each name goes in once. Integer fields are left
      // out unless a text row has the same name.
      if (row.tagClass == TagClass::kText && !Holds(comments, std::string(row.name) + "=old")) {
        comments.push_back(std::string(row.name) + "=old");
      }
    }
    const std::string path = dir.File(name);
    EXPECT_TRUE(FlacFixture().Comments(comments).Padding(512).Audio(kOneSecond).WriteTo(path));
    return path;
  }

  // Opens `name` in a new object, lets `act` work on it and closes it (which commits); the
  // result of `act`.
  template <typename Act>
  TagResult OnFile(const std::string& name, Act act) {
    // A new object for each call means that a value read back comes from the file, not from what
    // the writing object still held.
    ComPtr<ITagHandler> handler = NewHandler();
    if (!handler) return TagResultFailed;
    EXPECT_EQ(handler->OpenFile(dir.WidePath(name).c_str()), TagResultOk) << name;
    const TagResult result = act(*handler);
    // The close is checked even when the act was refused: a rejected value must not make the later
    // commit fail. Callers read the file only after this point.
    EXPECT_EQ(handler->CloseFile(), TagResultOk) << name;
    return result;
  }

  void TextRow(const TagInfo& row);
  void IntegerRow(const TagInfo& row);
  void DurationRow(const TagInfo& row);
  void CoverRow(const TagInfo& row);
  void AliasRow(const TagInfo& row);

  TempDir dir;
};

void TagTableRoundTripTest::TextRow(const TagInfo& row) {
  const std::string path = WriteFile("text.flac");
  // The last two bytes are one accented letter in UTF-8 but a single UTF-16 unit, so a conversion
  // that goes byte by byte would show up in the comparison.
  const std::string value = std::string("Wert von ") + row.name + " \xC3\xA9";
  EXPECT_EQ(OnFile("text.flac", [&](ITagHandler& h) { return WriteTextTag(h, row.id, value); }),
            TagResultOk);
  const std::vector<std::string> entries = CommentEntries(ReadFileBytes(path));
  EXPECT_TRUE(Holds(entries, std::string(row.name) + "=" + value)) << Describe(entries);
  // The file began with an "=old" entry of this name. A count of one shows that the write replaced
  // it; an appended entry would give two.
  EXPECT_EQ(CountOf(entries, row.name), 1u);
  OnFile("text.flac", [&](ITagHandler& h) {
    TagResult result = TagResultOk;
    // Zero units at the end are dropped before comparing, so the check holds whether or not the
    // returned size includes a terminator.
    Utf16String text = ReadTextTag(h, row.id, result);
    while (!text.empty() && text.back() == 0) text.pop_back();
    EXPECT_EQ(result, TagResultOk);
    EXPECT_EQ(Narrow(text), value);
    return result;
  });
}

void TagTableRoundTripTest::IntegerRow(const TagInfo& row) {
  const std::string path = WriteFile("number.flac");
  const uint32_t number = 4711;
  EXPECT_EQ(OnFile("number.flac",
                   [&](ITagHandler& h) {
                     return h.SetTagValue(row.id, TagValueKindInteger, &number, sizeof number);
                   }),
            TagResultOk);
  const std::vector<std::string> entries = CommentEntries(ReadFileBytes(path));
  EXPECT_TRUE(Holds(entries, std::string(row.name) + "=4711")) << Describe(entries);
  OnFile("number.flac", [&](ITagHandler& h) {
    // Room for eight bytes, because the row may answer with a 32-bit or a 64-bit integer. The size
    // that comes back decides how the buffer is read.
    uint64_t read = 0;
    uint32_t size = sizeof read;
    TagValueKind kind = 0;
    const TagResult result = h.GetTagValue(row.id, &kind, &read, &size);
    EXPECT_EQ(result, TagResultOk);
    EXPECT_EQ(kind, TagValueKindInteger);
    EXPECT_EQ(size == 4 ? static_cast<uint32_t>(read) : read, number);
    return result;
  });
}

void TagTableRoundTripTest::DurationRow(const TagInfo& row) {
  const std::string path = WriteFile("duration.flac");
  const Bytes before = ReadFileBytes(path);
  OnFile("duration.flac", [&](ITagHandler& h) {
    uint32_t ms = 0;
    uint32_t size = sizeof ms;
    TagValueKind kind = 0;
    EXPECT_EQ(h.GetTagValue(row.id, &kind, &ms, &size), TagResultOk);
    // 44100 samples at 44100 per second make 1000 ms.
    EXPECT_EQ(ms, 1000u);
    // It comes from the audio: a write is refused and changes nothing.
    const uint32_t other = 5;
    EXPECT_NE(h.SetTagValue(row.id, TagValueKindInteger, &other, sizeof other), TagResultOk);
    return TagResultOk;
  });
  EXPECT_EQ(ReadFileBytes(path), before);
}

void TagTableRoundTripTest::CoverRow(const TagInfo& row) {
  const std::string path = WriteFile("cover.flac");
  const Bytes image = PngImage(8, 6);
  EXPECT_EQ(OnFile("cover.flac",
                   [&](ITagHandler& h) {
                     return h.SetTagValue(row.id, 0, image.data(),
                                          static_cast<uint32_t>(image.size()));
                   }),
            TagResultOk);
  const StoredPicture cover = FrontCover(ReadFileBytes(path));
  EXPECT_TRUE(cover.found);
  EXPECT_EQ(cover.data, image);
  // The write passed only the image bytes and no type, so this type has to come from the bytes
  // themselves.
  EXPECT_EQ(cover.mime, "image/png");
  OnFile("cover.flac", [&](ITagHandler& h) {
    // Its size first, then the bytes into a buffer of exactly that size, as a host asks.
    uint32_t size = UINT32_MAX;
    TagValueKind kind = 0;
    EXPECT_EQ(h.GetTagValue(row.id, &kind, nullptr, &size), TagResultOk);
    EXPECT_EQ(size, image.size());
    // The buffer has no spare room: size goes back in as its capacity, so a read that demanded
    // even one byte more would fail.
    Bytes read(size);
    const TagResult result = h.GetTagValue(row.id, &kind, read.data(), &size);
    EXPECT_EQ(result, TagResultOk);
    EXPECT_EQ(read, image);
    return result;
  });
}

void TagTableRoundTripTest::AliasRow(const TagInfo& row) {
  const std::string path = WriteFile("alias.flac");
  // This relies on a text row with the same name as the alias, since WriteFile adds comments for
  // text rows only.
  const std::string field = std::string(row.name) + "=old";
  // With a value it is no tag; without one it removes the field it names.
  EXPECT_NE(OnFile("alias.flac", [&](ITagHandler& h) { return WriteTextTag(h, row.id, "new"); }),
            TagResultOk);
  EXPECT_TRUE(Holds(CommentEntries(ReadFileBytes(path)), field));
  // A null value of size 0 is the removal request.
  EXPECT_EQ(
      OnFile("alias.flac",
             [&](ITagHandler& h) { return h.SetTagValue(row.id, TagValueKindText, nullptr, 0); }),
      TagResultOk);
  const std::vector<std::string> entries = CommentEntries(ReadFileBytes(path));
  EXPECT_EQ(CountOf(entries, row.name), 0u) << Describe(entries);
  EXPECT_FALSE(entries.empty()) << "the other fields stay";
}

TEST_F(TagTableRoundTripTest, EveryRowTravelsAsItsClassSays) {
  // The helpers use EXPECT checks, so one failing row does not stop the rest. The trace names the
  // row at fault.
  for (const TagInfo& row : TagRows()) {
    SCOPED_TRACE(std::string(row.name) + " (" + std::to_string(row.id) + ")");
    switch (row.tagClass) {
      case TagClass::kText:
        TextRow(row);
        break;
      case TagClass::kInteger:
        IntegerRow(row);
        break;
      case TagClass::kDuration:
        DurationRow(row);
        break;
      case TagClass::kCover:
        CoverRow(row);
        break;
      case TagClass::kAlias:
        AliasRow(row);
        break;
      case TagClass::kUnsupported:
        ADD_FAILURE() << "a row of no class";
        break;
    }
  }
}

TEST_F(TagTableRoundTripTest, AnIdentifierWithoutARowIsNoTag) {
  std::vector<TagId> ids = {0x7FFFFFFFu, 0xFFFFFFFFu};
  // For a row with id 4 this adds 5 and 0x80000004: a neighbour, and the same number with the top
  // bit set, which a lookup that dropped that bit would take for the row itself.
  for (const TagInfo& row : TagRows()) ids.insert(ids.end(), {row.id + 1, row.id | 0x80000000u});
  const std::string path = WriteFile("none.flac");
  const Bytes before = ReadFileBytes(path);
  OnFile("none.flac", [&](ITagHandler& h) {
    for (const TagId id : ids) {
      // A neighbour can be a row in its own right, as when ids follow one another, and is then
      // left out.
      if (ClassOfTag(id) != TagClass::kUnsupported) continue;
      SCOPED_TRACE("TagId " + std::to_string(id));
      uint64_t value = 0;
      // Eight bytes are offered so that a refusal cannot be put down to a buffer too small for a
      // number.
      uint32_t size = sizeof value;
      TagValueKind kind = 0;
      EXPECT_EQ(h.GetTagValue(id, &kind, &value, &size), TagResultNotHandled);
      EXPECT_EQ(WriteTextTag(h, id, "x"), TagResultUnsupported);
    }
    return TagResultOk;
  });
  // The close inside OnFile had nothing accepted to commit, so the file must be the same byte for
  // byte.
  EXPECT_EQ(ReadFileBytes(path), before);
}

}  // namespace
