// A commit writes what the host changed and nothing else. Each case is a layout that other
// programs write (repeated names in mixed case, empty values, two comment blocks, illegal
// entries, pictures of several types) and an edit a host makes; it names the comments the
// first block must hold afterwards. Every block the edit has no business with must come back
// byte for byte, the audio must be the same bytes and decode with a matching MD5, and
// metaflac must list the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

using Comments = std::vector<std::string>;

// Reads answer with the last value of a repeated name, so ARTIST reads as Y here, GENRE as C and
// COMPOSER as Q. The expected lists below depend on this order and on the spelling of each name.
const Comments kRepeats = {"TITLE=t",    "Genre=A", "ARTIST=X",  "COMPOSER=P", "MOOD=",
                           "composer=Q", "genre=B", "DATE=2020", "GENRE=C",    "artist=Y"};
// The entry without an equals sign and the one with an empty name lie between the two artists, so
// a commit that dropped or moved them while merging ARTIST would show in the expected list.
const Comments kIllegal = {"TITLE=a", "noequals", "ARTIST=X", "=nameless", "artist=Y"};
// Both artists are spelled alike here. Merging them drops one entry of 12 bytes, a 4-byte length
// and the 8 characters of ARTIST=Y, which lets that edit shrink the block.
const Comments kPlain = {"ARTIST=X", "TITLE=t", "ARTIST=Y"};

// Built once and shared, because the layouts and the checks compare against the same bytes. Its 16
// by 16 size differs from the 40 by 30 of the replacement, so the two covers can't be mistaken for
// each other.
const Bytes& FrontPng() {
  static const Bytes png = PngImage(16, 16);
  return png;
}
const Bytes& BackJpeg() {
  static const Bytes jpeg = JpegImage(8, 8);
  return jpeg;
}
const Bytes& NewPng() {
  static const Bytes png = PngImage(40, 30);
  return png;
}
// Twenty bytes hold the 8-byte PNG signature, the length and type of the header chunk and the
// width, but not the height. The data is still recognised as PNG while its dimensions can't be
// read, so a set must refuse it.
Bytes TruncatedPng() {
  Bytes png = PngImage(40, 30);
  png.resize(20);
  return png;
}

// Repeated names in mixed case between other comments, an empty value, a front cover with a
// description and unset dimensions, a back cover, padding.
FlacFixture Repeats() {
  // The four zeros leave the cover's dimension fields unset although the image is 16 by 16. A
  // commit that rebuilt the picture block from the image would fill them in, and
  // ExpectFrontCoverKept would see it. The 400 bytes of padding take up the growth of the edits
  // that expect an in-place write.
  return FlacFixture()
      .Comments(kRepeats)
      .Picture(3, FrontPng(), "image/png", "front desc", 0, 0, 0, 0)
      .Picture(4, BackJpeg(), "image/jpeg", "back")
      .Padding(400)
      .Audio(4096);
}
// Illegal entries among the comments, and a second comment block.
FlacFixture Illegal() {
  // The second block repeats ARTIST and TITLE with other values. Neither reads nor edits may take
  // it for the first: the value read for ARTIST stays Y, and the block itself must come back
  // unchanged.
  return FlacFixture()
      .Comments(kIllegal)
      .Comments({"ARTIST=second", "TITLE=second"})
      .Padding(300)
      .Audio(4096);
}
// No padding at all: growth rewrites the file.
FlacFixture Plain() {
  return FlacFixture().Comments(kPlain).Audio(4096);
}

// One row of the test table. The expected kind of write also decides whether the file must be
// dirty before the commit: Write::kNone means clean, the other kinds mean dirty.
struct EditCase {
  std::string name;
  FlacFixture layout;
  std::function<void(TagFile&)> edit;
  // Compared entry by entry, with order and spelling. Without a value the test falls back to the
  // entries read before the edit.
  std::optional<Comments> comments;  // of the first comment block; none: as before
  Write write;
  bool coverEdited = false;  // the first front-cover block may change
  // Gets the file's bytes after the commit, for what the general checks can't tell, such as the
  // fields of a new cover. Null means there is nothing more to check.
  std::function<void(const Bytes&)> check = nullptr;
};

// Lets GoogleTest print a case by its name in failure messages instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const EditCase& c) {
  return out << c.name;
}

void Set(TagFile& f, TagId id, const std::string& value) {
  SetText(f, id, value);
}

// The edits, each a line.
void SetUnrelated(TagFile& f) {
  // Repeats already holds an empty MOOD, which is filled where it stands. Illegal and Plain have
  // none, so there the entry is appended.
  Set(f, TagIdMood, "calm");
}
void SetArtistNew(TagFile& f) {
  Set(f, TagIdArtist, "Z");
}
void SetArtistAsRead(TagFile& f) {
  // Y is the last artist in all three layouts and thus the value a read returns, so this set must
  // not count as an edit even though an earlier entry says X.
  Set(f, TagIdArtist, "Y");
}
void SetArtistAndBack(TagFile& f) {
  // The first set records an edit and the second takes it back, because the value again equals
  // what was read after the load. Both entries, X and Y, must then survive.
  Set(f, TagIdArtist, "Z");
  Set(f, TagIdArtist, "Y");
}
void RemoveArtist(TagFile& f) {
  // Removal takes out each entry of the name, whatever its case, not only the last one that reads
  // answer from.
  RemoveTag(f, TagIdArtist);
}
void SetNewCover(TagFile& f) {
  SetCover(f, NewPng());
}
void ClearTheCover(TagFile& f) {
  ClearCover(f);
}
void SetUnusableCover(TagFile& f) {
  // The refusal is checked inside the edit, and the case then expects a clean file, so a refused
  // cover may leave no trace in the record.
  EXPECT_EQ(PutCover(f, TruncatedPng()), TagResultUnsupported);
}

void ExpectFrontCoverKept(const Bytes& file) {
  const StoredPicture front = FrontCover(file);
  EXPECT_EQ(front.data, FrontPng());
  EXPECT_EQ(front.description, "front desc");
  // The stored width was 0 while the image is 16 wide, so any other value means that the block was
  // rebuilt instead of copied.
  EXPECT_EQ(front.width, 0u) << "the front cover's fields were rewritten";
}

// Comments of the repeats layout with `drop` left out and `extra` appended.
Comments RepeatsWith(std::vector<std::string> drop, std::vector<std::string> extra = {}) {
  // Entries are matched as whole strings with their case, so a caller must spell each one as the
  // layout does: dropping both artists takes "ARTIST=X" and "artist=Y". The order of the rest is
  // kept.
  Comments result;
  for (const std::string& entry : kRepeats) {
    if (std::find(drop.begin(), drop.end(), entry) == drop.end()) result.push_back(entry);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

std::vector<EditCase> RepeatCases() {
  // A set on a repeated name puts the value at the first entry, keeps that entry's spelling and
  // drops the later ones: Genre=A, genre=B and GENRE=C set to D become one Genre=D in second
  // place. An absent name goes to the end. An empty entry counts as present, so MOOD= can be
  // removed, and setting it to empty again is no edit.
  return {
      {"Repeats_NoEdit", Repeats(), [](TagFile&) {}, std::nullopt, Write::kNone},
      {"Repeats_SetUnrelated", Repeats(), SetUnrelated,
       Comments{"TITLE=t", "Genre=A", "ARTIST=X", "COMPOSER=P", "MOOD=calm", "composer=Q",
                "genre=B", "DATE=2020", "GENRE=C", "artist=Y"},
       Write::kInPlace, false, ExpectFrontCoverKept},
      {"Repeats_SetNew", Repeats(), [](TagFile& f) { Set(f, TagIdTitle, "new"); },
       Comments{"TITLE=new", "Genre=A", "ARTIST=X", "COMPOSER=P", "MOOD=", "composer=Q", "genre=B",
                "DATE=2020", "GENRE=C", "artist=Y"},
       Write::kInPlace, false, ExpectFrontCoverKept},
      {"Repeats_SetAbsentAppends", Repeats(), [](TagFile& f) { Set(f, TagIdAlbum, "al"); },
       RepeatsWith({}, {"ALBUM=al"}), Write::kInPlace},
      {"Repeats_SetRepeatedToNewValue", Repeats(), SetArtistNew,
       Comments{"TITLE=t", "Genre=A", "ARTIST=Z", "COMPOSER=P", "MOOD=", "composer=Q", "genre=B",
                "DATE=2020", "GENRE=C"},
       Write::kInPlace, false, ExpectFrontCoverKept},
      {"Repeats_SetThriceRepeatedKeepsFirstSpelling", Repeats(),
       [](TagFile& f) { Set(f, TagIdGenre, "D"); },
       Comments{"TITLE=t", "Genre=D", "ARTIST=X", "COMPOSER=P", "MOOD=", "composer=Q", "DATE=2020",
                "artist=Y"},
       Write::kInPlace},
      {"Repeats_SetRepeatedToValueRead", Repeats(), SetArtistAsRead, std::nullopt, Write::kNone},
      {"Repeats_SetAndSetBack", Repeats(), SetArtistAndBack, std::nullopt, Write::kNone},
      {"Repeats_SetEmptyValueAsRead", Repeats(), [](TagFile& f) { Set(f, TagIdMood, ""); },
       std::nullopt, Write::kNone},
      {"Repeats_SetEmptyValueOverText", Repeats(), [](TagFile& f) { Set(f, TagIdTitle, ""); },
       Comments{"TITLE=", "Genre=A", "ARTIST=X", "COMPOSER=P", "MOOD=", "composer=Q", "genre=B",
                "DATE=2020", "GENRE=C", "artist=Y"},
       Write::kInPlace},
      {"Repeats_Remove", Repeats(), RemoveArtist, RepeatsWith({"ARTIST=X", "artist=Y"}),
       Write::kInPlace, false, ExpectFrontCoverKept},
      {"Repeats_RemoveThriceRepeated", Repeats(), [](TagFile& f) { RemoveTag(f, TagIdGenre); },
       RepeatsWith({"Genre=A", "genre=B", "GENRE=C"}), Write::kInPlace},
      {"Repeats_RemoveEmptyValue", Repeats(), [](TagFile& f) { RemoveTag(f, TagIdMood); },
       RepeatsWith({"MOOD="}), Write::kInPlace},
      {"Repeats_RemoveAbsent", Repeats(),
       [](TagFile& f) {
         // A null value of size 0 asks for removal. For a name the file lacks the answer is
         // TagResultNoValue, and no edit is recorded.
         EXPECT_EQ(f.SetTag(TagIdAlbum, TagValueKindText, nullptr, 0), TagResultNoValue);
       },
       std::nullopt, Write::kNone},
      {"Repeats_SetThenRemoveAbsent", Repeats(),
       [](TagFile& f) {
         // The album exists only as a pending edit when it is removed, so the two calls cancel out
         // and the commit has nothing to write.
         Set(f, TagIdAlbum, "x");
         RemoveTag(f, TagIdAlbum);
       },
       std::nullopt, Write::kNone},
      {"Repeats_CoverSet", Repeats(), SetNewCover, std::nullopt, Write::kInPlace, true,
       [](const Bytes& file) {
         // The block said 0 by 0 before, so 40, 30 and 24 must have been taken from the new image.
         // The description belongs to the block and not to the image, so it must outlive the
         // replacement.
         const StoredPicture front = FrontCover(file);
         EXPECT_EQ(front.data, NewPng());
         EXPECT_EQ(front.mime, "image/png");
         EXPECT_EQ(front.description, "front desc");
         EXPECT_EQ(front.width, 40u);
         EXPECT_EQ(front.height, 30u);
         EXPECT_EQ(front.depth, 24u);
       }},
      {"Repeats_CoverClear", Repeats(), ClearTheCover, std::nullopt, Write::kInPlace, true,
       [](const Bytes& file) { EXPECT_FALSE(FrontCover(file).found); }},
      {"Repeats_CoverSetAsRead", Repeats(), [](TagFile& f) { SetCover(f, FrontPng()); },
       std::nullopt, Write::kNone},
      {"Repeats_CoverSetAndClearedBack", Repeats(),
       [](TagFile& f) {
         // The second call gives back the file's own bytes, which cancels the pending cover. The
         // picture block then keeps its unset dimensions too, since nothing is written.
         SetCover(f, NewPng());
         SetCover(f, FrontPng());
       },
       std::nullopt, Write::kNone},
      {"Repeats_CoverSetUnusable", Repeats(), SetUnusableCover, std::nullopt, Write::kNone},
  };
}

std::vector<EditCase> IllegalCases() {
  // Merging ARTIST puts Z in the place of X and drops artist=Y, while both illegal entries keep
  // their places. The cover case starts without a picture, so its front cover is a new block that
  // the padding must make room for.
  return {
      {"Illegal_NoEdit", Illegal(), [](TagFile&) {}, std::nullopt, Write::kNone},
      {"Illegal_SetUnrelated", Illegal(), SetUnrelated,
       Comments{"TITLE=a", "noequals", "ARTIST=X", "=nameless", "artist=Y", "MOOD=calm"},
       Write::kInPlace},
      {"Illegal_SetRepeatedToNewValue", Illegal(), SetArtistNew,
       Comments{"TITLE=a", "noequals", "ARTIST=Z", "=nameless"}, Write::kInPlace},
      {"Illegal_SetRepeatedToValueRead", Illegal(), SetArtistAsRead, std::nullopt, Write::kNone},
      {"Illegal_Remove", Illegal(), RemoveArtist, Comments{"TITLE=a", "noequals", "=nameless"},
       Write::kInPlace},
      {"Illegal_CoverSetAddsFrontCover", Illegal(), SetNewCover, std::nullopt, Write::kInPlace,
       true, [](const Bytes& file) { EXPECT_EQ(FrontCover(file).data, NewPng()); }},
  };
}

std::vector<EditCase> PlainCases() {
  // Without padding the size of the change decides the kind of write. MOOD=calm needs 13 more
  // bytes, 4 for the length and 9 characters, so the file is rewritten; ARTIST=Z in place of two
  // artists frees 12 bytes and can be written in place. Clearing a cover that isn't there is no
  // edit.
  return {
      {"Plain_SetUnrelatedRewrites", Plain(), SetUnrelated,
       Comments{"ARTIST=X", "TITLE=t", "ARTIST=Y", "MOOD=calm"}, Write::kRewritten},
      {"Plain_SetRepeatedShrinksInPlace", Plain(), SetArtistNew, Comments{"ARTIST=Z", "TITLE=t"},
       Write::kInPlace},
      {"Plain_SetAndSetBack", Plain(), SetArtistAndBack, std::nullopt, Write::kNone},
      {"Plain_Remove", Plain(), RemoveArtist, Comments{"TITLE=t"}, Write::kInPlace},
      {"Plain_CoverSetRewrites", Plain(), SetNewCover, std::nullopt, Write::kRewritten, true,
       [](const Bytes& file) { EXPECT_EQ(FrontCover(file).data, NewPng()); }},
      {"Plain_CoverClearWithoutCover", Plain(), ClearTheCover, std::nullopt, Write::kNone},
  };
}

// The blocks an edit has no business with, in order, with the last-block flag masked: every
// block but padding, the first comment block and, for a cover edit, the first front cover.
std::vector<Bytes> BlocksBesideTheEdit(const Bytes& file, bool coverEdited) {
  const FlacChain chain = ReadBlockChain(file);
  std::vector<Bytes> kept;
  bool commentsSeen = false, frontSeen = false;
  for (const FlacBlock& block : chain.blocks) {
    // Padding is left out because an in-place write grows or shrinks it to make up for the change.
    if (block.type == 1) continue;
    // Type 4 is a comment block. Only the first is left out, as CommentEntries and Vendor check it
    // separately; a second one is kept and compared in full.
    if (block.type == 4 && !commentsSeen) {
      commentsSeen = true;
      continue;
    }
    // Picture type 3 is the front cover. Only the first is skipped, and only for a cover edit, so
    // in the other cases the front cover is compared byte for byte. When an edit adds or clears
    // the cover, just one of the two files has a block to skip and the lists still match.
    if (coverEdited && PictureIn(block).type == 3 && !frontSeen) {
      frontSeen = true;
      continue;
    }
    // The type goes in front of the body, so two blocks with equal bodies but different types
    // don't compare equal.
    Bytes typeAndBody = {block.type};
    typeAndBody.insert(typeAndBody.end(), block.body.begin(), block.body.end());
    kept.push_back(typeAndBody);
  }
  return kept;
}

// The vendor string of the first comment block, which no edit may touch.
std::string Vendor(const Bytes& file) {
  const StoredComments comments = FirstComments(file);
  if (!comments.found) return "(none)";
  // The mark for damage makes the comparison fail if the block was intact before the commit and is
  // not afterwards, even when the vendor text itself is the same.
  return comments.vendor + (comments.intact ? "" : " (damaged)");
}

class EditCommit : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditCommit, TouchesWhatTheHostChangedAndNothingElse) {
  const EditCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(c.layout.WriteTo(path));
  // The old time makes a later write visible as a changed time, even on a file system with coarse
  // time stamps. It has to be set before timeBefore is read.
  SetOldModificationTime(path);
  const Bytes before = ReadFileBytes(path);
  const auto timeBefore = fs::last_write_time(fs::u8path(path));

  TagFile file;
  file.Open(dir.WidePath("song.flac").c_str());
  c.edit(file);
  // Must be asked before the commit, which clears the record. A commit without edits still has to
  // report success.
  EXPECT_EQ(file.Dirty(), c.write != Write::kNone);
  EXPECT_TRUE(file.Commit());
  EXPECT_FALSE(file.Dirty());

  const Bytes after = ReadFileBytes(path);
  // Stops the test here if the block chain is broken, since the comparisons below walk that chain.
  ASSERT_TRUE(ParseLayout(after).valid);
  EXPECT_EQ(CommentEntries(after), c.comments.value_or(CommentEntries(before)));
  EXPECT_EQ(Vendor(after), Vendor(before));
  EXPECT_EQ(BlocksBesideTheEdit(after, c.coverEdited), BlocksBesideTheEdit(before, c.coverEdited))
      << "a block the edit had no business with changed: " << Describe(ParseLayout(after).blocks);
  // Compared as a plain truth value, so a failure prints a short message and not the whole audio
  // data.
  EXPECT_TRUE(AudioRegion(after) == AudioRegion(before)) << "audio bytes differ";
  EXPECT_TRUE(DecodesWithMatchingMd5(path));
  // Calling an empty std::function would throw, and most rows don't set one.
  if (c.check) c.check(after);
  ExpectWritten(c.write, path, before, after, timeBefore);

  // What the host reads back after its own commit is what it set.
  TagFile reopened;
  reopened.Open(dir.WidePath("song.flac").c_str());
  // A fresh load is compared with the values still held by the object that committed, so the two
  // must agree on which of several repeated entries is read.
  EXPECT_EQ(StoreOf(reopened), StoreOf(file));
  EXPECT_EQ(CoverOf(reopened), CoverOf(file));

  // This returns from the whole test, so a check that doesn't need metaflac has to stand above it.
  if (!RunTool("metaflac --version")) return;  // under wine there is no metaflac to ask
  std::string listing;
  EXPECT_TRUE(RunTool("metaflac --list \"" + path + "\"", &listing)) << listing;
}

// The name of each case becomes the last part of the test's name, so it must be unique within its
// table and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Repeats, EditCommit, ::testing::ValuesIn(RepeatCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Illegal, EditCommit, ::testing::ValuesIn(IllegalCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Plain, EditCommit, ::testing::ValuesIn(PlainCases()),
                         [](const auto& info) { return info.param.name; });

// A host that writes back every field it shows, on every save: nothing may change, for any
// layout, with or without pictures and padding.
struct SaveCase {
  const char* name;
  FlacFixture layout;
};

std::ostream& operator<<(std::ostream& out, const SaveCase& c) {
  return out << c.name;
}

class SaveAsRead : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveAsRead, WritingBackEveryValueReadLeavesBytesAndTime) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(GetParam().layout.WriteTo(path));
  // As in the edit test, the time is set back first, so that even a write of identical bytes would
  // be noticed.
  SetOldModificationTime(path);
  const Bytes before = ReadFileBytes(path);
  const auto timeBefore = fs::last_write_time(fs::u8path(path));

  TagFile file;
  file.Open(dir.WidePath("song.flac").c_str());
  // Walks the ids by number rather than by name, so aliases that share one comment field are
  // written back as well.
  for (TagId id = 0; id <= 22; ++id) {
    TagValueKind kind = 0;
    uint32_t size = 0;
    // The call with a null buffer only asks for the size. Absent fields and empty values are
    // skipped, since a set of size 0 would not give back a value.
    if (file.GetTag(id, &kind, nullptr, &size) != TagResultOk || size == 0) continue;
    Bytes value(size);
    ASSERT_EQ(file.GetTag(id, &kind, value.data(), &size), TagResultOk);
    const TagResult result = file.SetTag(id, kind, value.data(), size);
    // The duration can be read but not set, so it alone may answer TagResultNotHandled. Any other
    // refusal is a failure.
    EXPECT_TRUE(result == TagResultOk || (id == TagIdDuration && result == TagResultNotHandled))
        << "tag " << id << " gave " << result;
  }
  EXPECT_FALSE(file.Dirty());
  EXPECT_TRUE(file.Commit());
  EXPECT_TRUE(ReadFileBytes(path) == before);
  // Equal bytes alone would not show that the commit left the file alone; the unchanged time does.
  EXPECT_TRUE(fs::last_write_time(fs::u8path(path)) == timeBefore);
}

// The layouts hold values whose spelling is lost in a read: TRACKNUMBER=07 reads as the number 7,
// and writing 7 back must not turn the entry into TRACKNUMBER=7. Others hold text that is not
// valid UTF-8, a cover of no known format, and padding spread over three blocks.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SaveAsRead,
    ::testing::Values(
        SaveCase{"RepeatsWithPictures", Repeats()}, SaveCase{"IllegalAndTwoBlocks", Illegal()},
        SaveCase{"NoPaddingNoPicture", Plain()},
        SaveCase{"SeveralPaddingBlocks", FlacFixture()
                                             .Padding(10)
                                             .Comments({"TRACKNUMBER=07", "RATING=3/5"})
                                             .Padding(20)
                                             .Picture(3, FrontPng())
                                             .Padding(30)
                                             .Audio(4096)},
        SaveCase{"NumbersAndBadText", FlacFixture()
                                          .Comments({"TRACKNUMBER=3/12", "TEMPO= 120 bpm",
                                                     "RATING=-1", "TITLE=caf\xE9 latin-1"})
                                          .Audio(4096)},
        SaveCase{"UnknownCoverFormat",
                 FlacFixture().Picture(3, Pattern(300, 9), "image/bmp", "", 16, 16).Audio(4096)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
