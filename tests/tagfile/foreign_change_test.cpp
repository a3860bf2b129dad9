// Another program changes the file between the host's Open and its commit. The commit applies
// the host's edits to the file as it stands then, so whatever the other program did to tags
// the host left alone survives, in the other program's order; the audio stays the same bytes
// and decodes. When the other program already wrote what the host sets, nothing is written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/unicode.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

using Comments = std::vector<std::string>;

const Bytes& CoverA() {
  static const Bytes png = PngImage(40, 30);
  return png;
}
const Bytes& CoverB() {
  static const Bytes png = PngImage(50, 60);
  return png;
}

// Four tags and padding that a short edit fits into; no cover.
FlacFixture Tags() {
  return FlacFixture()
      .Comments({"TITLE=old", "ARTIST=a", "ALBUM=b", "GENRE=g"})
      .Padding(100)
      .Audio(4096);
}
// The same with a front cover in front of the comments.
FlacFixture TagsWithCover() {
  return FlacFixture()
      .Picture(3, CoverA(), "image/png", "", 40, 30, 24, 0)
      .Comments({"TITLE=old", "ARTIST=a", "ALBUM=b", "GENRE=g"})
      .Padding(100)
      .Audio(4096);
}

// --- The other programs: each changes the file at `path`; a change that fails fails the row ---

using Change = std::function<void(const std::string& path)>;

// A second TagFile in this process, opened after the host's, committing its own edits.
Change OtherTagFile(const std::function<void(TagFile&)>& edit) {
  return [edit](const std::string& path) {
    TagFile other;
    other.Open(Utf16FromUtf8(path).c_str());
    edit(other);
    ASSERT_TRUE(other.Dirty()) << "the other program's edit is no edit";
    ASSERT_TRUE(other.Commit()) << "the other program's commit failed";
  };
}

Change Metaflac(const std::string& options) {
  return [options](const std::string& path) {
    std::string output;
    ASSERT_TRUE(RunTool("metaflac " + options + " \"" + path + "\"", &output)) << output;
  };
}

// How the other program's change reached the file, so that each row shows the case it names.
enum class OtherWrite { kInPlace, kRewritten };

// How the host's commit must reach the file once the other program is done.
enum class HostWrite { kInPlace, kRewritten, kNothingLeft };

struct ForeignCase {
  std::string name;
  FlacFixture layout;
  bool needsMetaflac;
  Change other;
  OtherWrite otherWrite;
  std::function<void(TagFile&)> host;
  Comments comments;  // of the first comment block afterwards, in block order
  Bytes cover;        // the front cover afterwards; empty for none
  HostWrite hostWrite = HostWrite::kInPlace;
};

std::ostream& operator<<(std::ostream& out, const ForeignCase& c) {
  return out << c.name;
}

void AlbumOtherGenreGone(TagFile& f) {
  SetText(f, TagIdAlbum, "other");
  RemoveTag(f, TagIdGenre);
}
void TitleNew(TagFile& f) {
  SetText(f, TagIdTitle, "new");
}

const std::string kLongAlbum(300, 'l');
// Grows ALBUM=b by the padding and its header: the comment block then fills the room exactly.
const std::string kPaddingFillingAlbum = "b" + std::string(104, 'f');
const std::string kLongTitle = "a title longer than the old one";

std::vector<ForeignCase> Cases() {
  // metaflac's --set-tag appends a comment; it removes nothing of the name.
  const std::string metaflacAlbumGenre = "--set-tag=ALBUM=other --remove-tag=GENRE";
  return {
      {"TagFileSetsAlbumRemovesGenre",
       Tags(),
       false,
       OtherTagFile(AlbumOtherGenreGone),
       OtherWrite::kInPlace,
       TitleNew,
       {"TITLE=new", "ARTIST=a", "ALBUM=other"},
       {}},
      {"TagFileSetsAlbumRemovesGenreHostRemovesArtist",
       Tags(),
       false,
       OtherTagFile(AlbumOtherGenreGone),
       OtherWrite::kInPlace,
       [](TagFile& f) {
         TitleNew(f);
         RemoveTag(f, TagIdArtist);
       },
       {"TITLE=new", "ALBUM=other"},
       {}},
      {"MetaflacSetsAlbumRemovesGenre",
       Tags(),
       true,
       Metaflac(metaflacAlbumGenre),
       OtherWrite::kInPlace,
       TitleNew,
       {"TITLE=new", "ARTIST=a", "ALBUM=b", "ALBUM=other"},
       {}},
      {"MetaflacSetsAlbumRemovesGenreHostSetsCover",
       Tags(),
       true,
       Metaflac(metaflacAlbumGenre),
       OtherWrite::kInPlace,
       [](TagFile& f) {
         TitleNew(f);
         SetCover(f, CoverB());
       },
       {"TITLE=new", "ARTIST=a", "ALBUM=b", "ALBUM=other"},
       CoverB(),
       HostWrite::kRewritten},
      {"OtherGrowsAlbumPastPadding",
       Tags(),
       false,
       OtherTagFile([](TagFile& f) { SetText(f, TagIdAlbum, kLongAlbum); }),
       OtherWrite::kRewritten,
       TitleNew,
       {"TITLE=new", "ARTIST=a", "ALBUM=" + kLongAlbum, "GENRE=g"},
       {}},
      {"OtherGrowsAlbumPastPaddingHostRemovesArtist",
       Tags(),
       false,
       OtherTagFile([](TagFile& f) { SetText(f, TagIdAlbum, kLongAlbum); }),
       OtherWrite::kRewritten,
       [](TagFile& f) {
         TitleNew(f);
         RemoveTag(f, TagIdArtist);
       },
       {"TITLE=new", "ALBUM=" + kLongAlbum, "GENRE=g"},
       {}},
      // The host's growth fitted the padding it saw; the other program used that padding up.
      {"OtherFillsPaddingHostGrowthRewrites",
       Tags(),
       false,
       OtherTagFile([](TagFile& f) { SetText(f, TagIdAlbum, kPaddingFillingAlbum); }),
       OtherWrite::kInPlace,
       [](TagFile& f) { SetText(f, TagIdTitle, kLongTitle); },
       {"TITLE=" + kLongTitle, "ARTIST=a", "ALBUM=" + kPaddingFillingAlbum, "GENRE=g"},
       {},
       HostWrite::kRewritten},
      {"OtherAddsFrontCover",
       Tags(),
       false,
       OtherTagFile([](TagFile& f) { SetCover(f, CoverA()); }),
       OtherWrite::kRewritten,
       TitleNew,
       {"TITLE=new", "ARTIST=a", "ALBUM=b", "GENRE=g"},
       CoverA()},
      {"OtherAddsFrontCoverHostSetsAnother",
       Tags(),
       false,
       OtherTagFile([](TagFile& f) { SetCover(f, CoverA()); }),
       OtherWrite::kRewritten,
       [](TagFile& f) {
         TitleNew(f);
         SetCover(f, CoverB());
       },
       {"TITLE=new", "ARTIST=a", "ALBUM=b", "GENRE=g"},
       CoverB()},
      {"OtherRemovesFrontCover",
       TagsWithCover(),
       false,
       OtherTagFile([](TagFile& f) { ClearCover(f); }),
       OtherWrite::kInPlace,
       TitleNew,
       {"TITLE=new", "ARTIST=a", "ALBUM=b", "GENRE=g"},
       {}},
      // Giving back the value the host read is no edit: the other program's value stays.
      {"HostWritesBackTheAlbumItRead",
       Tags(),
       false,
       OtherTagFile([](TagFile& f) { SetText(f, TagIdAlbum, "other"); }),
       OtherWrite::kInPlace,
       [](TagFile& f) {
         TitleNew(f);
         SetText(f, TagIdAlbum, "b");
       },
       {"TITLE=new", "ARTIST=a", "ALBUM=other", "GENRE=g"},
       {}},
      {"TagFileAlreadyWroteTheTitle",
       Tags(),
       false,
       OtherTagFile([](TagFile& f) {
         TitleNew(f);
         SetText(f, TagIdAlbum, "other");
       }),
       OtherWrite::kInPlace,
       TitleNew,
       {"TITLE=new", "ARTIST=a", "ALBUM=other", "GENRE=g"},
       {},
       HostWrite::kNothingLeft},
      {"MetaflacAlreadyWroteTheTitle",
       Tags(),
       true,
       Metaflac("--remove-tag=TITLE --set-tag=TITLE=new"),
       OtherWrite::kInPlace,
       TitleNew,
       {"ARTIST=a", "ALBUM=b", "GENRE=g", "TITLE=new"},
       {},
       HostWrite::kNothingLeft},
      {"OtherAlreadySetTheSameCover",
       Tags(),
       false,
       OtherTagFile([](TagFile& f) { SetCover(f, CoverA()); }),
       OtherWrite::kRewritten,
       [](TagFile& f) { SetCover(f, CoverA()); },
       {"TITLE=old", "ARTIST=a", "ALBUM=b", "GENRE=g"},
       CoverA(),
       HostWrite::kNothingLeft},
  };
}

size_t FrontCoverBlocks(const Bytes& file) {
  size_t count = 0;
  for (const BlockSummary& block : ParseLayout(file).blocks) {
    if (block.type == 6 && block.pictureType == 3) ++count;
  }
  return count;
}

class OtherProgram : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(OtherProgram, HostEditsLandBesideTheOtherProgramsChanges) {
  const ForeignCase& c = GetParam();
  if (c.needsMetaflac && !RunTool("metaflac --version")) {
    GTEST_SKIP() << "metaflac is not installed here, so it cannot be the other program";
  }
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(c.layout.WriteTo(path));
  const Bytes original = ReadFileBytes(path);

  TagFile host;
  host.Open(dir.WidePath("song.flac").c_str());
  c.other(path);
  if (HasFatalFailure()) return;
  const Bytes changed = ReadFileBytes(path);
  ASSERT_FALSE(changed == original) << "the other program left the file as it was";
  ASSERT_TRUE(AudioRegion(changed) == AudioRegion(original)) << "the other program moved audio";
  if (c.otherWrite == OtherWrite::kInPlace) {
    ASSERT_EQ(changed.size(), original.size()) << "the other program's change was not in place";
  } else {
    ASSERT_NE(ParseLayout(changed).metadataEnd, ParseLayout(original).metadataEnd)
        << "the other program's change did not move the audio";
  }

  c.host(host);
  ASSERT_TRUE(host.Dirty());
  SetOldModificationTime(path);
  const auto timeBefore = fs::last_write_time(fs::u8path(path));
  EXPECT_TRUE(host.Commit());
  EXPECT_FALSE(host.Dirty());

  const Bytes after = ReadFileBytes(path);
  ASSERT_TRUE(ParseLayout(after).valid);
  EXPECT_EQ(CommentEntries(after), c.comments) << Describe(ParseLayout(after).blocks);
  const StoredPicture front = FrontCover(after);
  EXPECT_EQ(front.found, !c.cover.empty());
  EXPECT_TRUE(!front.found || front.intact) << "the front cover's fields run past its block";
  EXPECT_EQ(front.data, c.cover);
  EXPECT_LE(FrontCoverBlocks(after), 1u) << Describe(ParseLayout(after).blocks);
  EXPECT_TRUE(AudioRegion(after) == AudioRegion(original)) << "audio bytes differ";
  EXPECT_TRUE(DecodesWithMatchingMd5(path));
  if (c.hostWrite == HostWrite::kNothingLeft) {
    EXPECT_TRUE(after == changed) << "the host wrote what the file already held";
    EXPECT_TRUE(fs::last_write_time(fs::u8path(path)) == timeBefore);
  } else {
    EXPECT_FALSE(after == changed) << "the host's edits never reached the file";
    EXPECT_EQ(ParseLayout(after).metadataEnd != ParseLayout(changed).metadataEnd,
              c.hostWrite == HostWrite::kRewritten)
        << "the host's commit was not written the way the row says";
  }
}

std::string CaseName(const ::testing::TestParamInfo<ForeignCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(ForeignChange, OtherProgram, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
