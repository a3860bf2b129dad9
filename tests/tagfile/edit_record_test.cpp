// What counts as an edit: a set that gives back what a read returned right after the load is
// none, whatever spelling the file used; a removal of what the file did not hold is none; and
// reads see every edit at once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/flac_fixture.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

TagResult PutInteger32(TagFile& f, TagId id, uint32_t value) {
  return f.SetTag(id, TagValueKindInteger, &value, 4);
}

TagResult PutInteger64(TagFile& f, TagId id, int64_t value) {
  return f.SetTag(id, TagValueKindInteger, &value, 8);
}

// Recorded edits as "NAME=value" or "-NAME" for a removal.
std::vector<std::string> Recorded(const TagFile& f) {
  std::vector<std::string> out;
  for (const auto& [name, edit] : f.Edits().FieldEdits()) {
    out.push_back(edit.value ? name + "=" + *edit.value : "-" + name);
  }
  return out;
}

struct RecordCase {
  std::string name;
  std::vector<std::string> comments;  // the file's comment block
  std::function<void(TagFile&)> edits;
  std::vector<std::string> recorded;         // what the record holds afterwards
  std::map<std::string, std::string> store;  // what reads answer from
};

std::ostream& operator<<(std::ostream& out, const RecordCase& c) {
  return out << c.name;
}

std::vector<RecordCase> RecordCases() {
  return {
      {"TextAsLoaded",
       {"TITLE=t"},
       [](TagFile& f) { SetText(f, TagIdTitle, "t"); },
       {},
       {{"TITLE", "t"}}},
      {"TextChanged",
       {"TITLE=t"},
       [](TagFile& f) { SetText(f, TagIdTitle, "u"); },
       {"TITLE=u"},
       {{"TITLE", "u"}}},
      {"TextChangedAndBack",
       {"TITLE=t"},
       [](TagFile& f) {
         SetText(f, TagIdTitle, "u");
         SetText(f, TagIdTitle, "t");
       },
       {},
       {{"TITLE", "t"}}},
      {"RepeatedNameAsRead",
       {"ARTIST=a", "artist=b"},
       [](TagFile& f) { SetText(f, TagIdArtist, "b"); },
       {},
       {{"ARTIST", "b"}}},
      {"RepeatedNameFirstValueIsAnEdit",
       {"ARTIST=a", "artist=b"},
       [](TagFile& f) { SetText(f, TagIdArtist, "a"); },
       {"ARTIST=a"},
       {{"ARTIST", "a"}}},
      {"EmptyAsLoaded",
       {"MOOD="},
       [](TagFile& f) { SetText(f, TagIdMood, ""); },
       {},
       {{"MOOD", ""}}},
      // A host writing back the empty fields it showed adds nothing.
      {"EmptyOverAbsentIsNoEdit", {}, [](TagFile& f) { SetText(f, TagIdMood, ""); }, {}, {}},
      {"EmptyOverValueIsAnEdit",
       {"MOOD=calm"},
       [](TagFile& f) { SetText(f, TagIdMood, ""); },
       {"MOOD="},
       {{"MOOD", ""}}},
      {"IntegerSpelledWithZero",
       {"TRACKNUMBER=07"},
       [](TagFile& f) { ASSERT_EQ(PutInteger32(f, TagIdTrackNumber, 7), TagResultOk); },
       {},
       {{"TRACKNUMBER", "07"}}},
      {"IntegerWithTotal",
       {"TRACKNUMBER=3/12"},
       [](TagFile& f) { ASSERT_EQ(PutInteger64(f, TagIdTrackNumber, 3), TagResultOk); },
       {},
       {{"TRACKNUMBER", "3/12"}}},
      {"NegativeIntegerAsItsFourBytes",
       {"RATING=-1"},
       [](TagFile& f) { ASSERT_EQ(PutInteger32(f, TagIdRating, 0xFFFFFFFFu), TagResultOk); },
       {},
       {{"RATING", "-1"}}},
      {"TextReadAsZero",
       {"TEMPO=fast"},
       [](TagFile& f) { ASSERT_EQ(PutInteger32(f, TagIdTempo, 0), TagResultOk); },
       {},
       {{"TEMPO", "fast"}}},
      {"IntegerChanged",
       {"TRACKNUMBER=07"},
       [](TagFile& f) { ASSERT_EQ(PutInteger32(f, TagIdTrackNumber, 8), TagResultOk); },
       {"TRACKNUMBER=8"},
       {{"TRACKNUMBER", "8"}}},
      {"IntegerOverEmptyIsAnEdit",
       {"TRACKNUMBER="},
       [](TagFile& f) { ASSERT_EQ(PutInteger32(f, TagIdTrackNumber, 0), TagResultOk); },
       {"TRACKNUMBER=0"},
       {{"TRACKNUMBER", "0"}}},
      {"Removal",
       {"TITLE=t", "title=u"},
       [](TagFile& f) { RemoveTag(f, TagIdTitle); },
       {"-TITLE"},
       {}},
      {"RemovalOfWhatWasOnlySet",
       {},
       [](TagFile& f) {
         SetText(f, TagIdTitle, "new");
         RemoveTag(f, TagIdTitle);
       },
       {},
       {}},
      {"RemovalThenSetBack",
       {"TITLE=t"},
       [](TagFile& f) {
         RemoveTag(f, TagIdTitle);
         SetText(f, TagIdTitle, "t");
       },
       {},
       {{"TITLE", "t"}}},
      {"RemovalThroughAlias",
       {"ARTIST=a"},
       [](TagFile& f) {
         ASSERT_EQ(f.SetTag(TagIdArtistAlias1, TagValueKindText, nullptr, 0), TagResultOk);
       },
       {"-ARTIST"},
       {}},
  };
}

class EditRecordCases : public ::testing::TestWithParam<RecordCase> {};

TEST_P(EditRecordCases, RecordsOnlyRealChanges) {
  const RecordCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(FlacFixture().Comments(c.comments).Audio(1024).WriteTo(dir.File("a.flac")));
  TagFile file;
  file.Open(dir.WidePath("a.flac").c_str());
  c.edits(file);
  EXPECT_EQ(Recorded(file), c.recorded);
  EXPECT_EQ(StoreOf(file), (Store(c.store.begin(), c.store.end())));
  EXPECT_EQ(file.Dirty(), !c.recorded.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EditRecordCases, ::testing::ValuesIn(RecordCases()),
                         [](const auto& info) { return info.param.name; });

// Sizes no FLAC block can hold are refused before a byte is read: the buffer here is far
// smaller than the size claims, and a read past it would be caught by the sanitizers.
TEST(ValueSize, LargerThanABlockIsRefusedUnread) {
  TempDir dir;
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=t"})
                  .Picture(3, PngImage(4, 4))
                  .Audio(1024)
                  .WriteTo(dir.File("a.flac")));
  TagFile file;
  file.Open(dir.WidePath("a.flac").c_str());
  const uint8_t small[16] = {};
  const uint32_t tooLarge = kLargestValueSize + 1;
  EXPECT_EQ(file.SetTag(TagIdTitle, TagValueKindText, small, tooLarge), TagResultUnsupported);
  EXPECT_EQ(file.SetTag(TagIdCover, 0, small, tooLarge), TagResultUnsupported);
  EXPECT_EQ(file.SetTag(TagIdCover, 0, small, 0xFFFFFFFFu), TagResultUnsupported);
  EXPECT_FALSE(file.Dirty());
  EXPECT_EQ(StoreOf(file), (Store{{"TITLE", "t"}}));
  EXPECT_EQ(CoverOf(file), PngImage(4, 4));
}

TEST(ValueSize, LargestABlockCanHoldIsAccepted) {
  TagFile file;
  std::vector<Utf16Char> text(kLargestValueSize / 2, u'a');
  EXPECT_EQ(file.SetTag(TagIdTitle, TagValueKindText, text.data(), kLargestValueSize), TagResultOk);
  EXPECT_EQ(file.Comments().Find("TITLE")->size(), kLargestValueSize / 2);
}

// Bytes that start like an image but whose header cannot be read are refused, and the held
// cover stays; bytes of no known format are a cover like any other.
TEST(CoverEdit, UnreadableImageIsRefusedAndTheHeldCoverStays) {
  TempDir dir;
  ASSERT_TRUE(FlacFixture().Picture(3, PngImage(4, 4)).Audio(1024).WriteTo(dir.File("a.flac")));
  TagFile file;
  file.Open(dir.WidePath("a.flac").c_str());
  Bytes truncatedPng = PngImage(9, 9);
  truncatedPng.resize(20);
  Bytes truncatedJpeg = JpegImage(9, 9);
  truncatedJpeg.resize(6);
  for (const Bytes& bytes : {truncatedPng, truncatedJpeg}) {
    EXPECT_EQ(PutCover(file, bytes), TagResultUnsupported);
    EXPECT_EQ(CoverOf(file), PngImage(4, 4));
    EXPECT_FALSE(file.Dirty());
  }
  const Bytes unknown = Pattern(64, 5);
  SetCover(file, unknown);
  EXPECT_EQ(CoverOf(file), unknown);
  EXPECT_EQ(file.Edits().Cover(), CoverEdit::kSet);
}

TEST(CoverEdit, FileBytesOfAnUnreadableImageAreNoEdit) {
  TempDir dir;
  Bytes damaged = PngImage(9, 9);
  damaged.resize(20);
  ASSERT_TRUE(FlacFixture().Picture(3, damaged).Audio(1024).WriteTo(dir.File("a.flac")));
  TagFile file;
  file.Open(dir.WidePath("a.flac").c_str());
  SetCover(file, damaged);
  EXPECT_FALSE(file.Dirty());
  ClearCover(file);
  EXPECT_EQ(file.Edits().Cover(), CoverEdit::kCleared);
  SetCover(file, damaged);
  EXPECT_FALSE(file.Dirty()) << "giving the file's bytes back is no edit";
}

}  // namespace

namespace {

// While the host's own cover is set, the file's bytes are not held; given back, they are
// still known as the file's, and read as they were.
TEST(CoverEdit, FileBytesGivenBackAfterAnotherCoverAreNoEdit) {
  TempDir dir;
  const Bytes original = PngImage(7, 7);
  ASSERT_TRUE(FlacFixture().Picture(3, original).Audio(1024).WriteTo(dir.File("a.flac")));
  TagFile file;
  file.Open(dir.WidePath("a.flac").c_str());
  SetCover(file, JpegImage(9, 9));
  EXPECT_EQ(CoverOf(file), JpegImage(9, 9));
  SetCover(file, original);
  EXPECT_FALSE(file.Dirty());
  EXPECT_EQ(CoverOf(file), original);

  SetCover(file, JpegImage(9, 9));
  ClearCover(file);
  EXPECT_EQ(file.Edits().Cover(), CoverEdit::kCleared) << "the file's cover was forgotten";
  SetCover(file, original);
  EXPECT_FALSE(file.Dirty());
  Bytes sameSizeOther = original;
  sameSizeOther.back() ^= 0xFF;
  SetCover(file, JpegImage(9, 9));
  ASSERT_EQ(PutCover(file, sameSizeOther), TagResultOk);
  EXPECT_TRUE(file.Dirty()) << "other bytes of the same size taken for the file's";
}

}  // namespace
