// Commit over real FLAC files: each case starts from a one-line layout, makes a few edits
// through the TagFile and names the block list it expects afterwards. Every commit must keep
// the bytes before the stream and the audio exactly, and the audio must decode cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "allocation_refusal.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

// Length matters: CommentToken adds this vendor string's 15 characters to each expected comment
// block, so the text has to match the one the fixture writes into its files.
const char kVendor[] = "tessary fixture";
// Filler for the unrelated files that the two link tests plant at the journal's name. Both tests
// copy it with sizeof, so the terminating zero is part of the compared bytes.
const char kSentinel[] = "not a flac file, and not ours to touch";

// --- Expected block lists, in the form Describe prints; "*" stands for any length ---

std::string Token(int type, size_t length) {
  // The number before the colon is the FLAC block type: 0 STREAMINFO, 1 PADDING, 4 VORBIS_COMMENT,
  // 6 PICTURE. The number after it is the block's length without its 4-byte header, so a padding
  // of 95 reads "1:95".
  return std::to_string(type) + ":" + std::to_string(length);
}

// Computes the length from the layout of a Vorbis comment block: a 4-byte vendor length, the
// vendor string, a 4-byte entry count, then a 4-byte length before each entry. With "TITLE=a"
// alone that is 4 + 15 + 4 + (4 + 7) = 34, giving "4:34". Entry order does not affect the token,
// which is why the table lists the entries separately.
std::string CommentToken(const std::vector<std::string>& entries) {
  size_t length = 4 + sizeof kVendor - 1 + 4;
  for (const std::string& entry : entries) length += 4 + entry.size();
  return Token(4, length);
}

// A picture token also carries the picture type, as in "6/3:..." for a front cover. The 32 is the
// eight 32-bit fields of a PICTURE block: type, MIME length, description length, width, height,
// depth, colours and data length.
std::string PictureToken(int pictureType, const std::string& mime, const std::string& description,
                         size_t dataSize) {
  return "6/" + std::to_string(pictureType) + ":" +
         std::to_string(32 + mime.size() + description.size() + dataSize);
}

// The separator goes in only once the text is non-empty, so there is no leading space and an empty
// list gives an empty string.
std::string Join(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& token : tokens) text += (text.empty() ? "" : " ") + token;
  return text;
}

// Extraction with >> skips runs of whitespace, so spacing differences between the two lists do not
// count as a mismatch.
std::vector<std::string> Split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

// Compares token by token, in order, after checking that both lists have the same number of
// blocks; a missing or extra block therefore fails even when the rest agree.
bool LayoutMatches(const std::string& actual, const std::string& expected) {
  const std::vector<std::string> have = Split(actual), want = Split(expected);
  if (have.size() != want.size()) return false;
  for (size_t i = 0; i < have.size(); ++i) {
    const std::string& w = want[i];
    // For a wildcard, everything but the star is compared, colon included. "6/4:*" accepts
    // "6/4:120" but not "6/40:120", because the fourth character must be the colon.
    const bool anyLength = w.size() >= 2 && w.compare(w.size() - 2, 2, ":*") == 0;
    if (anyLength ? have[i].compare(0, w.size() - 1, w, 0, w.size() - 1) != 0 : have[i] != w) {
      return false;
    }
  }
  return true;
}

// Only the two signature letters are real; the other 68 bytes are a pattern. The cases using it
// expect a cover whose format is not recognised to be stored with an empty MIME type and zero
// dimensions.
Bytes Bmp() {
  Bytes bmp = Pattern(70, 3);
  bmp[0] = 'B';
  bmp[1] = 'M';
  return bmp;
}

Bytes Png300() {
  return PngImage(300, 300);
}
// Twenty bytes cover the PNG signature (8), the IHDR length and type (8) and the width (4), so the
// image is recognisable as PNG but its height is cut off. Setting it must be refused as
// unsupported.
Bytes TruncatedPng() {
  Bytes png = Png300();
  png.resize(20);
  return png;
}

// --- The table ---

struct CommitCase {
  // Becomes the last part of the test's name through CaseName, so it must be unique within its
  // list and use only letters, digits and underscores, as GoogleTest requires.
  std::string name;
  FlacFixture layout;
  // Runs between Open and Commit. It may hold expectations of its own, as the unreadable PNG case
  // does for the result of its set call.
  std::function<void(TagFile&)> edit;
  // Expected tokens in file order, separated by spaces. The order is part of the expectation: it
  // shows where a new block is put and where padding ends up.
  std::string blocks;
  std::vector<std::string> comments;  // of the first comment block, in block order
  // How the file is expected to have been changed: not at all, within its present metadata space,
  // or by a rewrite. The test hands it to ExpectWritten together with the bytes and the
  // modification time from before the commit.
  Write write;
  std::function<void(const Bytes&)> check = nullptr;  // anything further the case asserts
};

// GoogleTest prints a parameter through this operator when a case fails; without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CommitCase& c) {
  return out << c.name;
}

// Built on first use and then shared, so the captureless lambdas in the table can reach the image
// without holding a copy.
const Bytes& JpegCover() {
  static const Bytes jpeg = JpegImage(64, 48);
  return jpeg;
}

// Rules for text edits and block order. A removed entry gives back its text and its 4-byte length:
// dropping "TITLE=a" turns 100 bytes of padding into 111. Merging padding blocks also gains the
// headers that disappear: 100 + 200 + 300 becomes 608, since three headers shrink to one. An edit
// that changes nothing must not tidy the file either, so a padding block ahead of the comments
// stays there.
std::vector<CommitCase> CommentCases() {
  // STREAMINFO is the mandatory first block and has a fixed length of 34 bytes, so each expected
  // list starts with this token.
  const std::string si = "0:34";
  return {
      {"TitleGrowsWithinPadding",
       FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "abcdef"); },
       Join({si, CommentToken({"TITLE=abcdef"}), "1:95"}),
       {"TITLE=abcdef"},
       Write::kInPlace},
      {"FieldNameKeepsFileSpelling",
       FlacFixture().Comments({"Artist=X"}).Padding(100).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdArtist, "Y"); },
       Join({si, CommentToken({"Artist=Y"}), "1:100"}),
       {"Artist=Y"},
       Write::kInPlace},
      {"RepeatedNamesUntouchedBySetOfAnother",
       FlacFixture().Comments({"ARTIST=A", "ARTIST=B"}).Padding(100).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "T"); },
       Join({si, CommentToken({"ARTIST=A", "ARTIST=B", "TITLE=T"}), "1:89"}),
       {"ARTIST=A", "ARTIST=B", "TITLE=T"},
       Write::kInPlace},
      {"NewNamesAppendInKeyOrder",
       FlacFixture().Comments({"TITLE=t"}).Padding(100).Audio(4096),
       [](TagFile& f) {
         // Set in the reverse of the expected order: the file must hold ALBUM before GENRE, so new
         // entries do not simply follow the order of the calls.
         SetText(f, TagIdGenre, "g");
         SetText(f, TagIdAlbum, "a");
       },
       Join({si, CommentToken({"TITLE=t", "ALBUM=a", "GENRE=g"}), "1:78"}),
       {"TITLE=t", "ALBUM=a", "GENRE=g"},
       Write::kInPlace},
      {"OnlyFirstCommentBlockMerged",
       FlacFixture().Comments({"TITLE=a"}).Comments({"TITLE=second"}).Padding(100).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "b"); },
       Join({si, CommentToken({"TITLE=b"}), "1:100", CommentToken({"TITLE=second"})}),
       {"TITLE=b"},
       Write::kInPlace},
      {"RemovedTagLeavesFile",
       FlacFixture().Comments({"TITLE=a", "ARTIST=b"}).Padding(100).Audio(4096),
       [](TagFile& f) {
         // The removal alone accounts for the padding growth, 4 + 7 bytes; the artist edit that
         // follows keeps its length and contributes nothing.
         RemoveTag(f, TagIdTitle);
         SetText(f, TagIdArtist, "c");
       },
       Join({si, CommentToken({"ARTIST=c"}), "1:111"}),
       {"ARTIST=c"},
       Write::kInPlace},
      {"PaddingGathersIntoOneAfterTheComments",
       FlacFixture()
           .Padding(100)
           .Comments({"TITLE=a"})
           .Padding(200)
           .Picture(4, PngImage(2, 2), "image/png", "", 2, 2, 24, 0)
           .Padding(300)
           .Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "b"); },
       Join({si, CommentToken({"TITLE=b"}), "1:608", "6/4:*"}),
       {"TITLE=b"},
       Write::kInPlace},
      {"MissingCommentBlockAddedBeforePadding",
       FlacFixture().Padding(500).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "x"); },
       Join({si, "4:*", "1:*"}),
       {"TITLE=x"},
       Write::kInPlace},
      {"MissingCommentBlockAddedAfterOtherBlocks",
       FlacFixture()
           .Picture(3, Png300(), "image/png", "", 300, 300, 24, 0)
           .Padding(500)
           .Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "x"); },
       Join({si, PictureToken(3, "image/png", "", Png300().size()), "4:*", "1:*"}),
       {"TITLE=x"},
       Write::kInPlace},
      {"SetThenRemovedAddsNoCommentBlock",
       FlacFixture().Padding(500).Audio(4096),
       [](TagFile& f) {
         // The two calls cancel out before the commit, so the file must not be written at all, not
         // even with an empty comment block.
         SetText(f, TagIdTitle, "x");
         RemoveTag(f, TagIdTitle);
       },
       Join({si, "1:500"}),
       {},
       Write::kNone},
      // An empty value over no comment is no edit: the cover alone is written.
      {"EmptyValueOverNoneAddsNoCommentBlock",
       FlacFixture().Padding(500).Audio(4096),
       [](TagFile& f) {
         SetText(f, TagIdAlbum, "");
         SetCover(f, Png300());
       },
       Join({si, PictureToken(3, "image/png", "", Png300().size()), "1:*"}),
       {},
       Write::kInPlace},
      {"EmptyValueIsStored",
       FlacFixture()
           .Picture(3, Png300(), "image/png", "", 300, 300, 24, 0)
           .Comments({"TITLE=a", "ALBUM=x"})
           .Padding(100)
           .Audio(4096),
       [](TagFile& f) { SetText(f, TagIdAlbum, ""); },
       Join({si, PictureToken(3, "image/png", "", Png300().size()),
             CommentToken({"TITLE=a", "ALBUM="}), "1:101"}),
       {"TITLE=a", "ALBUM="},
       Write::kInPlace},
      {"SameValueWritesNothing",
       FlacFixture()
           .Picture(3, Png300(), "image/png", "", 300, 300, 24, 0)
           .Padding(7)
           .Comments({"TITLE=a"})
           .Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "a"); },
       Join({si, PictureToken(3, "image/png", "", Png300().size()), "1:7",
             CommentToken({"TITLE=a"})}),
       {"TITLE=a"},
       Write::kNone},
  };
}

// Where an edit stops fitting in place. A padding of 50 occupies 54 bytes with its header. Growth
// by 50 leaves an empty padding block and growth by 54 uses the header as well, but growth by 51
// leaves 3 bytes, too few for the 4-byte header of another block, so the file is rewritten.
// Shrinking a file without padding follows the same rule: 4 spare bytes make an empty block, 3
// cannot be expressed.
std::vector<CommitCase> SizeCases() {
  // The two padding limits, worked out: 8388605 + 8388606 plus one freed header is 16777215, the
  // largest 24-bit length. One byte more occupies 16777220 bytes with both headers. A full first
  // block would leave a single byte, too short for a second header, so the split is 16777211 and
  // 1.
  const std::string si = "0:34";
  // Eleven letters follow the equals sign, so the seven-letter and eight-letter replacements below
  // free exactly 4 and 3 bytes.
  const std::string title = "TITLE=abcdefghijk";
  return {
      // Growth against padding of 50: equal fits (padding 0), +4 drops the block, +1 does not.
      {"GrowthEqualToPadding",
       FlacFixture().Comments({"TITLE=a"}).Padding(50).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "a" + std::string(50, 'x')); },
       Join({si, CommentToken({"TITLE=a" + std::string(50, 'x')}), "1:0"}),
       {"TITLE=a" + std::string(50, 'x')},
       Write::kInPlace},
      {"GrowthUsesPaddingAndItsHeader",
       FlacFixture().Comments({"TITLE=a"}).Padding(50).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "a" + std::string(54, 'x')); },
       Join({si, CommentToken({"TITLE=a" + std::string(54, 'x')})}),
       {"TITLE=a" + std::string(54, 'x')},
       Write::kInPlace},
      // A rewrite leaves 4 KiB of padding (the least it leaves) for the next edits.
      {"GrowthOneByteOverPadding",
       FlacFixture().Comments({"TITLE=a"}).Padding(50).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "a" + std::string(51, 'x')); },
       Join({si, CommentToken({"TITLE=a" + std::string(51, 'x')}), "1:4096"}),
       {"TITLE=a" + std::string(51, 'x')},
       Write::kRewritten},
      {"GrowthWithoutPadding",
       FlacFixture().Comments({"TITLE=a"}).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "longer"); },
       Join({si, CommentToken({"TITLE=longer"}), "1:4096"}),
       {"TITLE=longer"},
       Write::kRewritten},
      // Shrinking without padding: 4 bytes leave room for an empty PADDING block, 3 do not.
      {"ShrinkByFourGainsEmptyPadding",
       FlacFixture().Comments({title}).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "abcdefg"); },
       Join({si, CommentToken({"TITLE=abcdefg"}), "1:0"}),
       {"TITLE=abcdefg"},
       Write::kInPlace},
      {"ShrinkByThreeRewrites",
       FlacFixture().Comments({title}).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "abcdefgh"); },
       Join({si, CommentToken({"TITLE=abcdefgh"}), "1:4096"}),
       {"TITLE=abcdefgh"},
       Write::kRewritten},
      // Padding gathered past the 24-bit length field: the largest single block, and the least
      // that splits into two (neither left shorter than its header).
      {"PaddingFillingOneBlockStaysOne",
       FlacFixture().Comments({"TITLE=a"}).Padding(8388605).Padding(8388606).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "b"); },
       Join({si, CommentToken({"TITLE=b"}), "1:16777215"}),
       {"TITLE=b"},
       Write::kInPlace},
      {"PaddingPastOneBlockSplitsInTwo",
       FlacFixture().Comments({"TITLE=a"}).Padding(8388606).Padding(8388606).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "b"); },
       Join({si, CommentToken({"TITLE=b"}), "1:16777211", "1:1"}),
       {"TITLE=b"},
       Write::kInPlace},
      // Growth beside the padding moves no block behind it.
      {"CommentGrowthLeavesThePictureWhereItIs",
       FlacFixture()
           .Comments({"TITLE=a"})
           .Padding(100)
           .Picture(3, Png300(), "image/png", "", 300, 300, 24, 0)
           .Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "abcdef"); },
       Join({si, CommentToken({"TITLE=abcdef"}), "1:95",
             PictureToken(3, "image/png", "", Png300().size())}),
       {"TITLE=abcdef"},
       Write::kInPlace},
      {"Id3PrefixKeptInPlace",
       FlacFixture().Id3v2(64).Comments({"TITLE=a"}).Padding(100).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, "b"); },
       Join({si, CommentToken({"TITLE=b"}), "1:100"}),
       {"TITLE=b"},
       Write::kInPlace},
      {"Id3PrefixKeptThroughRewrite",
       FlacFixture().Id3v2(64).Comments({"TITLE=a"}).Audio(4096),
       [](TagFile& f) { SetText(f, TagIdTitle, std::string(300, 'q')); },
       Join({si, CommentToken({"TITLE=" + std::string(300, 'q')}), "1:4096"}),
       {"TITLE=" + std::string(300, 'q')},
       Write::kRewritten},
  };
}

// Rules for covers. Clearing one returns its whole block to the padding, header included: 4 + 32 +
// 9 + 4959 = 5004 bytes on top of 100 give 5104. Only pictures of type 3 count as front covers, so
// a back cover stays beside a new front cover. Replacing the bytes refreshes the format fields but
// keeps the stored description.
std::vector<CommitCase> PictureCases() {
  const std::string si = "0:34";
  // Used for the layouts only. The edit lambdas run after this function has returned, so they
  // capture nothing and call Png300 again instead of referring to this local.
  const Bytes png = Png300();
  return {
      {"ClearedCoverBecomesPaddingAtTheEnd",
       FlacFixture()
           .Picture(3, Pattern(4959, 1), "image/png")
           .Comments({"TITLE=a"})
           .Padding(100)
           .Audio(4096),
       [](TagFile& f) { ClearCover(f); },
       Join({si, CommentToken({"TITLE=a"}), "1:5104"}),
       {"TITLE=a"},
       Write::kInPlace,
       [](const Bytes& file) { EXPECT_FALSE(FrontCover(file).found); }},
      {"ClearWithoutCoverWritesNothing",
       FlacFixture().Padding(10).Comments({"TITLE=a"}).Padding(20).Audio(4096),
       [](TagFile& f) { ClearCover(f); },
       Join({si, "1:10", CommentToken({"TITLE=a"}), "1:20"}),
       {"TITLE=a"},
       Write::kNone},
      {"EveryOneOfTwoFrontCoversRemoved",
       FlacFixture()
           .Picture(3, PngImage(10, 10), "image/png", "first")
           .Picture(3, PngImage(20, 20), "image/png", "second")
           .Padding(10)
           .Audio(4096),
       [](TagFile& f) { ClearCover(f); },
       Join({si, Token(1, 10 + 4 + 32 + 9 + 5 + PngImage(10, 10).size() + 4 + 32 + 9 + 6 +
                              PngImage(20, 20).size())}),
       {},
       Write::kInPlace},
      {"BackCoverOnlyGainsNewFrontCover",
       FlacFixture().Picture(4, JpegCover(), "image/jpeg").Padding(8000).Audio(4096),
       [](TagFile& f) { SetCover(f, Png300()); },
       Join({si, PictureToken(4, "image/jpeg", "", JpegCover().size()),
             PictureToken(3, "image/png", "", Png300().size()), "1:*"}),
       {},
       Write::kInPlace,
       [](const Bytes& file) {
         // The host passes only image bytes; the type, size and depth checked here have to be read
         // out of the PNG itself. Zero colours is what FLAC stores for an image without a palette.
         const StoredPicture front = FrontCover(file);
         EXPECT_EQ(front.mime, "image/png");
         EXPECT_EQ(front.description, "");
         EXPECT_EQ(front.width, 300u);
         EXPECT_EQ(front.height, 300u);
         EXPECT_EQ(front.depth, 24u);
         EXPECT_EQ(front.colors, 0u);
         EXPECT_EQ(front.data, Png300());
       }},
      {"NewCoverAfterNewCommentBlock",
       FlacFixture().Padding(8000).Audio(4096),
       [](TagFile& f) {
         // The cover is set first, yet the comment block is expected ahead of the picture with the
         // padding between them, so the order of the calls does not decide the order of the
         // blocks.
         SetCover(f, Png300());
         SetText(f, TagIdTitle, "t");
       },
       Join({si, "4:*", "1:*", PictureToken(3, "image/png", "", Png300().size())}),
       {"TITLE=t"},
       Write::kInPlace},
      {"SameCoverSetAgainLeavesBlock",
       FlacFixture()
           .Picture(3, png, "image/png", "kept", 300, 300, 24, 0)
           .Comments({"TITLE=a"})
           .Padding(100)
           .Audio(4096),
       [](TagFile& f) {
         // The cover's bytes equal the stored ones, so only the title counts as a change. The
         // description "kept" shows that the picture block was not replaced by a fresh one, which
         // would have had an empty description.
         SetCover(f, Png300());
         SetText(f, TagIdTitle, "b");
       },
       Join({si, PictureToken(3, "image/png", "kept", png.size()), CommentToken({"TITLE=b"}),
             "1:100"}),
       {"TITLE=b"},
       Write::kInPlace,
       [](const Bytes& file) { EXPECT_EQ(FrontCover(file).description, "kept"); }},
      // Another program's description of the file's own bytes is not the host's to correct.
      {"SameBytesWithStaleFieldsIsNoEdit",
       FlacFixture().Picture(3, png, "image/png", "kept", 0, 300, 24, 0).Padding(100).Audio(4096),
       [](TagFile& f) { SetCover(f, Png300()); },
       Join({si, PictureToken(3, "image/png", "kept", png.size()), "1:100"}),
       {},
       Write::kNone,
       [](const Bytes& file) { EXPECT_EQ(FrontCover(file).width, 0u); }},
      {"OtherBytesOverStaleFieldsAreSniffed",
       FlacFixture().Picture(3, png, "image/png", "kept", 0, 300, 24, 0).Padding(8000).Audio(4096),
       [](TagFile& f) { SetCover(f, PngImage(30, 20)); },
       Join({si, PictureToken(3, "image/png", "kept", PngImage(30, 20).size()), "1:*"}),
       {},
       Write::kInPlace,
       [](const Bytes& file) {
         // The block started with a width of 0 and a height of 300, so 30 and 20 prove that both
         // fields come from the new bytes.
         EXPECT_EQ(FrontCover(file).width, 30u);
         EXPECT_EQ(FrontCover(file).height, 20u);
         EXPECT_EQ(FrontCover(file).description, "kept");
       }},
      {"UnreadablePngKeepsFileCover",
       FlacFixture()
           .Picture(3, JpegCover(), "image/jpeg", "", 64, 48, 24, 0)
           .Comments({"TITLE=a"})
           .Padding(100)
           .Audio(4096),
       [](TagFile& f) {
         // The refused cover must not spoil the session: the title set right after it is still
         // committed, and the JPEG stays in the file.
         EXPECT_EQ(PutCover(f, TruncatedPng()), TagResultUnsupported);
         SetText(f, TagIdTitle, "b");
       },
       Join({si, PictureToken(3, "image/jpeg", "", JpegCover().size()), CommentToken({"TITLE=b"}),
             "1:100"}),
       {"TITLE=b"},
       Write::kInPlace,
       [](const Bytes& file) {
         EXPECT_EQ(FrontCover(file).mime, "image/jpeg");
         EXPECT_EQ(FrontCover(file).data, JpegCover());
       }},
      {"UnknownFormatAddsBlankDescription",
       FlacFixture().Comments({"TITLE=a"}).Padding(500).Audio(4096),
       [](TagFile& f) { SetCover(f, Bmp()); },
       Join({si, CommentToken({"TITLE=a"}), "1:*", PictureToken(3, "", "", Bmp().size())}),
       {"TITLE=a"},
       Write::kInPlace,
       [](const Bytes& file) {
         // Nothing is guessed for a format that is not recognised. The MIME type stays empty and
         // width, height, depth and colours stay zero, while the bytes themselves are stored
         // unchanged.
         const StoredPicture front = FrontCover(file);
         EXPECT_EQ(front.mime, "");
         EXPECT_EQ(front.width + front.height + front.depth + front.colors, 0u);
         EXPECT_EQ(front.data, Bmp());
       }},
      {"UnknownFormatSameBytesKeepsStoredDescription",
       FlacFixture()
           .Picture(3, Bmp(), "image/bmp", "", 16, 16, 24, 0)
           .Comments({"TITLE=a"})
           .Padding(100)
           .Audio(4096),
       [](TagFile& f) {
         // Setting the same bytes again must not blank the stored MIME type and size, which is
         // what would happen if this were handled like a new cover of unknown format.
         SetCover(f, Bmp());
         SetText(f, TagIdTitle, "b");
       },
       Join({si, PictureToken(3, "image/bmp", "", Bmp().size()), CommentToken({"TITLE=b"}),
             "1:100"}),
       {"TITLE=b"},
       Write::kInPlace,
       [](const Bytes& file) {
         EXPECT_EQ(FrontCover(file).mime, "image/bmp");
         EXPECT_EQ(FrontCover(file).width, 16u);
       }},
  };
}

// Carries no state of its own; each run takes its case from GetParam and works in its own
// temporary folder, so cases cannot affect each other.
class CommitTable : public ::testing::TestWithParam<CommitCase> {};

// Runs one row of the table: writes the layout, records its bytes, time and identity, applies the
// edit, commits, and compares the file with the row. The checks that hold for every row are here;
// those particular to one row are in its check function.
TEST_P(CommitTable, WritesTheExpectedBlocksAndKeepsTheAudio) {
  const CommitCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(c.layout.WriteTo(path));
  // No commit leaves a file at the journal's name. (What a foreign file there does is the
  // journal tests' matter: it is never removed.)
  SetOldModificationTime(path);
  const Bytes before = ReadFileBytes(path);
  // Read after the time has been set back, so even a write within the file system's time
  // resolution shows as a changed time.
  const auto timeBefore = fs::last_write_time(fs::u8path(path));
  // Zero stands for an identity that could not be obtained; the comparison at the end is then left
  // out.
  const uint64_t identityBefore = FileIndexAt(path);

  TagFile file;
  // The result is not checked here because a failed open shows up below: Commit returns false when
  // no file is open.
  file.Open(dir.WidePath("song.flac").c_str());
  c.edit(file);
  // Success is expected from the rows that write nothing too: having nothing to do is not a
  // failure.
  EXPECT_TRUE(file.Commit());
  EXPECT_FALSE(file.Dirty());

  const Bytes after = ReadFileBytes(path);
  const FlacLayout layout = ParseLayout(after);
  // Stops here on an unreadable file, since the checks below use the parsed prefix size and
  // blocks.
  ASSERT_TRUE(layout.valid);
  EXPECT_TRUE(LayoutMatches(Describe(layout.blocks), c.blocks))
      << "blocks: " << Describe(layout.blocks) << "\nwanted: " << c.blocks;
  EXPECT_EQ(CommentEntries(after), c.comments);
  // Covers the ID3v2 bytes ahead of the stream. For layouts without them both ranges are empty and
  // the check passes trivially, provided the commit added no prefix.
  EXPECT_EQ(Bytes(after.begin(), after.begin() + layout.prefixSize),
            Bytes(before.begin(), before.begin() + ParseLayout(before).prefixSize));
  // Compared inside EXPECT_TRUE, so a failure prints one line instead of dumping both audio
  // regions.
  EXPECT_TRUE(AudioRegion(after) == AudioRegion(before)) << "audio bytes differ";
  EXPECT_TRUE(DecodesWithMatchingMd5(path));
  const StoredPicture front = FrontCover(after);
  // The fields are judged only when a front cover exists; its absence is a valid result for many
  // rows.
  EXPECT_TRUE(!front.found || front.intact) << "the front cover's fields run past its block";
  if (c.check) c.check(after);

  EXPECT_FALSE(fs::exists(fs::u8path(JournalName(path)))) << "a file is left at the journal's name";
  ExpectWritten(c.write, path, before, after, timeBefore);
  // Both paths write into the file itself, which keeps its identity and every link to it.
  if (identityBefore != 0) {
    EXPECT_EQ(FileIndexAt(path), identityBefore);
  }
}

// Supplies the readable suffix, so a row runs under a name such as
// Comments/CommitTable.WritesTheExpectedBlocksAndKeepsTheAudio/FieldNameKeepsFileSpelling instead
// of a bare index.
std::string CaseName(const ::testing::TestParamInfo<CommitCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Comments, CommitTable, ::testing::ValuesIn(CommentCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Sizes, CommitTable, ::testing::ValuesIn(SizeCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Pictures, CommitTable, ::testing::ValuesIn(PictureCases()), CaseName);

// --- Behaviour around the table ---

class CommitFile : public ::testing::Test {
 protected:
  // The assertion ends only this helper, not the test that called it. before_ is taken from the
  // disk, so later comparisons are against what was really written.
  void Write(const FlacFixture& fixture) {
    ASSERT_TRUE(fixture.WriteTo(path_));
    before_ = ReadFileBytes(path_);
  }
  void Open() { file_.Open(dir_.WidePath("song.flac").c_str()); }
  // For a TagFile that does not know the file's cover: a title change is committed, and
  // every block stays as it was, the cover included.
  void ExpectTitleWrittenAndCoverKept(const Bytes& cover) {
    // Works only for a file whose single entry is "TITLE=a": the new title has the same length, so
    // the block list can be compared as a whole with the one from before, lengths included.
    SetText(file_, TagIdTitle, "b");
    ASSERT_TRUE(file_.Commit());
    const Bytes after = ReadFileBytes(path_);
    EXPECT_EQ(Describe(ParseLayout(after).blocks), Describe(ParseLayout(before_).blocks));
    EXPECT_EQ(FrontCover(after).data, cover);
    EXPECT_EQ(CommentEntries(after), std::vector<std::string>{"TITLE=b"});
  }

  // Must stay ahead of path_, whose initialiser calls dir_.File; members are initialised in the
  // order of their declaration.
  TempDir dir_;
  std::string path_ = dir_.File("song.flac");
  Bytes before_;
  TagFile file_;
};

TEST_F(CommitFile, CommitWithNothingPendingDoesNotOpenTheFile) {
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096));
  Open();
  ASSERT_FALSE(file_.Dirty());
  // With the file gone, any attempt to open it would fail the commit.
  fs::remove(fs::u8path(path_));
  // Called twice to show that the first call leaves no state behind that would make a second one
  // reach for the file.
  EXPECT_TRUE(file_.Commit());
  EXPECT_TRUE(file_.Commit());
  EXPECT_FALSE(fs::exists(fs::u8path(path_)));
}

TEST_F(CommitFile, SecondCommitAfterSuccessLeavesFileAlone) {
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096));
  Open();
  SetText(file_, TagIdTitle, "b");
  ASSERT_TRUE(file_.Commit());
  // Comes after the first commit, whose own write would otherwise hide the effect. If the second
  // commit wrote identical bytes, only the modification time could reveal it.
  SetOldModificationTime(path_);
  const Bytes written = ReadFileBytes(path_);
  const auto time = fs::last_write_time(fs::u8path(path_));
  EXPECT_TRUE(file_.Commit());
  EXPECT_TRUE(ReadFileBytes(path_) == written);
  EXPECT_TRUE(fs::last_write_time(fs::u8path(path_)) == time);
}

TEST_F(CommitFile, CommitKeepsLoadedValuesReadable) {
  // 44100 samples are one second at 44.1 kHz, which is where the 1000 ms expected after the commit
  // come from.
  Write(FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(44100));
  Open();
  SetText(file_, TagIdArtist, "new");
  EXPECT_TRUE(file_.Commit());
  // ARTIST was not in the file, so this finds a value that exists only through the edit, while
  // TITLE below is one loaded by Open that no edit touched. Both have to remain available without
  // reopening.
  ASSERT_NE(file_.Comments().Find("ARTIST"), nullptr);
  EXPECT_EQ(*file_.Comments().Find("ARTIST"), "new");
  EXPECT_EQ(*file_.Comments().Find("TITLE"), "a");
  EXPECT_EQ(file_.DurationMs(), 1000u);
  EXPECT_EQ(CommentEntries(ReadFileBytes(path_)),
            (std::vector<std::string>{"TITLE=a", "ARTIST=new"}));
}

TEST_F(CommitFile, ReopenedFileShowsWhatWasCommitted) {
  // The field name is in lower case and is looked up as TITLE after reopening, so the lookup must
  // ignore case. The 10 bytes of padding cannot take a title that grows by 1997 bytes and a new
  // picture, so the file has to get larger.
  Write(FlacFixture().Comments({"title=old"}).Padding(10).Audio(4096));
  Open();
  SetText(file_, TagIdTitle, std::string(2000, 'w'));
  SetCover(file_, PngImage(8, 8));
  ASSERT_TRUE(file_.Commit());

  TagFile reopened;
  reopened.Open(dir_.WidePath("song.flac").c_str());
  ASSERT_NE(reopened.Comments().Find("TITLE"), nullptr);
  EXPECT_EQ(*reopened.Comments().Find("TITLE"), std::string(2000, 'w'));
  ASSERT_TRUE(reopened.Cover().Held());
  EXPECT_EQ(CoverOf(reopened), PngImage(8, 8));
  EXPECT_TRUE(AudioRegion(ReadFileBytes(path_)) == AudioRegion(before_));
  EXPECT_TRUE(DecodesWithMatchingMd5(path_));
}

// The host never saw a cover that the last Open could not read, so a commit leaves it.
// A file that could not be opened is no file to write: when one appears at the path later,
// the host's writes are refused and nothing reaches it.
void ExpectNoFileOpen(TagFile& file, const std::string& path, const Bytes& before) {
  // One UTF-16 unit without a terminator; the size passed with it is 2, in bytes.
  const char16_t title[] = {u'b'};
  EXPECT_EQ(file.SetTag(TagIdTitle, TagValueKindText, title, sizeof title), TagResultFailed);
  EXPECT_EQ(file.LastFailure().reason, TagReasonNoFileOpen);
  EXPECT_EQ(file.SetTag(TagIdCover, TagValueKindInteger, nullptr, 0), TagResultFailed);
  // The refused calls must leave nothing pending, or the object would claim edits that it has no
  // file to write to.
  EXPECT_FALSE(file.Dirty());
  // Fails even though nothing is pending. That differs from an open file without edits, where
  // Commit returns true, so a caller cannot mistake a failed open for a finished save.
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.LastFailure().reason, TagReasonNoFileOpen);
  // Asked again to show that the refusal lasts and that the first failure did not clear it.
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(ReadFileBytes(path) == before);
}

TEST_F(CommitFile, MissingAtOpenThenWrittenIsNotTouched) {
  Open();  // nothing there yet
  EXPECT_EQ(file_.LastFailure().reason, TagReasonNotFound);
  // The file appears only after the failed open. It is a complete FLAC file with a cover and a
  // title, so only the state of the TagFile prevents a write.
  Write(FlacFixture().Picture(3, PngImage(5, 5)).Comments({"TITLE=a"}).Padding(100).Audio(4096));
  ExpectNoFileOpen(file_, path_, before_);
}

TEST_F(CommitFile, NotFlacAtOpenThenWrittenIsNotTouched) {
  // 300 equal bytes contain no "fLaC" marker, so the open fails because of the content and not
  // because of a missing file. The real FLAC file then replaces them under the same name.
  ASSERT_TRUE(WriteFileBytes(path_, Bytes(300, 'z')));
  Open();
  EXPECT_EQ(file_.LastFailure().reason, TagReasonNotFlac);
  Write(FlacFixture().Picture(3, PngImage(5, 5)).Comments({"TITLE=a"}).Padding(100).Audio(4096));
  ExpectNoFileOpen(file_, path_, before_);
}

// The load takes the cover bytes libFLAC read over from the chain, so no cover-sized buffer
// is allocated; and the host's edit then leaves the cover alone.
TEST_F(CommitFile, LoadTakesTheCoverWithoutCopyingIt) {
  // Larger than any buffer the load needs for itself.
  const Bytes cover = Pattern(256 * 1024, 7);
  Write(FlacFixture().Picture(3, cover).Comments({"TITLE=a"}).Padding(100).Audio(4096));
  {
    // Limited to this block because the checks after it allocate buffers of the cover's size
    // themselves, for instance when they read the whole file back.
    AllocationRefusal refusal;
    refusal.RefuseBuffers(cover.size());
    Open();
    EXPECT_EQ(refusal.Refused(), 0) << "the load copied the cover";
  }
  EXPECT_EQ(CoverOf(file_), cover);
  ExpectTitleWrittenAndCoverKept(cover);
}

TEST_F(CommitFile, CoverSetThatCannotBeCopiedLeavesTheHeldCover) {
  Write(FlacFixture().Picture(3, PngImage(5, 5)).Comments({"TITLE=a"}).Padding(100).Audio(4096));
  Open();
  ASSERT_TRUE(file_.Cover().Held());
  {
    AllocationRefusal refusal;
    refusal.RefuseBuffers(PngImage(300, 300).size());
    EXPECT_THROW(PutCover(file_, PngImage(300, 300)), std::bad_alloc);
    ASSERT_EQ(refusal.Refused(), 1) << "the set made no copy of the cover";
  }
  // A set that throws must leave the object as it was: the old cover is still held, nothing is
  // pending, and the commit that follows succeeds without writing.
  EXPECT_EQ(CoverOf(file_), PngImage(5, 5));
  EXPECT_FALSE(file_.Dirty());
  EXPECT_TRUE(file_.Commit());
  EXPECT_TRUE(ReadFileBytes(path_) == before_) << "the file's cover was touched";
}

// Matches the block type and the picture type together. The default of 0 suits blocks that are not
// pictures, such as CountBlocks(after, 4) for comments; front covers need CountBlocks(after, 6,
// 3).
size_t CountBlocks(const Bytes& file, uint8_t type, uint32_t pictureType = 0) {
  size_t count = 0;
  for (const BlockSummary& block : ParseLayout(file).blocks) {
    if (block.type == type && block.pictureType == pictureType) ++count;
  }
  return count;
}

// Fault injection over a whole load: whichever allocation fails (the load then throws), no
// file is open afterwards, and a load that went through commits a text change without losing
// or duplicating what the file holds.
TEST_F(CommitFile, EveryAllocationRefusedInOpenLeavesTheFileWhole) {
  Write(FlacFixture()
            .Picture(3, PngImage(5, 5))
            .Comments({"TITLE=a", "ARTIST=x"})
            .Padding(100)
            .Audio(4096));
  // Each round refuses the nth allocation, and n rises until a round gets through with none
  // refused. If a load makes 40 allocations, rounds 1 to 40 each lose one and round 41 ends the
  // loop.
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of the load refused");
    ASSERT_LT(n, 1000) << "the load never stops allocating";
    // A round that went through has committed a new title, so the original bytes are put back
    // before the next one.
    ASSERT_TRUE(WriteFileBytes(path_, before_));
    TagFile file;
    int refused = 0;
    {
      AllocationRefusal refusal;
      refusal.RefuseNth(n);
      try {
        file.Open(dir_.WidePath("song.flac").c_str());
      } catch (const std::bad_alloc&) {
      }
      // Read while the refusal is still active, and kept because it later decides whether the loop
      // has passed the last allocation.
      refused = refusal.Refused();
    }
    // A load cut short leaves no file open: the set is refused, or (cut before the call
    // reached TagFile) there is no path to write; nothing is written either way.
    if (PutText(file, TagIdTitle, "b") != TagResultOk || file.Path().empty()) {
      // A load may end without an open file only because of a refused allocation; otherwise the
      // failure has another cause and the test must say so.
      EXPECT_NE(refused, 0);
      EXPECT_FALSE(file.Commit());
      EXPECT_EQ(file.LastFailure().reason, TagReasonNoFileOpen);
      EXPECT_TRUE(ReadFileBytes(path_) == before_);
      // Skips the end-of-loop check below, which is right because an allocation was refused in
      // this round and later ones may remain.
      continue;
    }
    // Also reached when an allocation was refused but the load coped with it. Such a load must
    // have kept enough of the file for the commit to preserve the cover and the artist.
    EXPECT_TRUE(file.Commit()) << "reason " << file.LastFailure().reason;
    const Bytes after = ReadFileBytes(path_);
    EXPECT_EQ(FrontCover(after).data, PngImage(5, 5));
    EXPECT_EQ(CommentEntries(after), (std::vector<std::string>{"TITLE=b", "ARTIST=x"}));
    EXPECT_EQ(CountBlocks(after, 4), 1u);
    EXPECT_TRUE(AudioRegion(after) == AudioRegion(before_));
    if (refused == 0) break;
  }
  // Had the very first round seen no refusal, the loop would have ended at once and proved
  // nothing.
  EXPECT_GT(n, 1) << "no allocation of the load was seen";
}

// The same over a commit: a commit that reports success has written every change, one that
// reports failure or throws keeps them pending for a retry that writes them; no block is ever
// doubled.
TEST_F(CommitFile, EveryAllocationRefusedInCommitIsReportedOrHarmless) {
  struct Case {
    const char* name;
    FlacFixture layout;
    std::function<void(TagFile&)> edit;
    Bytes front;  // the front cover afterwards; empty for none
  };
  const Bytes oldCover = PngImage(5, 5);
  const Bytes newCover = PngImage(6, 6);
  const Case cases[] = {
      {"blocks to change", FlacFixture().Picture(3, oldCover).Comments({"TITLE=a"}).Padding(100),
       [&](TagFile& f) {
         SetText(f, TagIdTitle, "b");
         SetCover(f, newCover);
       },
       newCover},
      {"blocks to add", FlacFixture().Padding(4000),
       [&](TagFile& f) {
         SetText(f, TagIdTitle, "b");
         SetCover(f, newCover);
       },
       newCover},
      {"cover to remove",
       FlacFixture().Picture(3, oldCover).Comments({"TITLE=a"}).Padding(100),
       [&](TagFile& f) {
         SetText(f, TagIdTitle, "b");
         ClearCover(f);
       },
       {}},
  };
  for (const Case& c : cases) {
    // Works on a copy, because the case is const and adding the audio changes the fixture.
    Write(FlacFixture(c.layout).Audio(4096));
    int n = 1;
    for (;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": allocation " + std::to_string(n) + " refused");
      ASSERT_LT(n, 1000) << "the commit never stops allocating";
      ASSERT_TRUE(WriteFileBytes(path_, before_));
      TagFile file;
      // Opening and editing happen before the refusal is set up, so n counts the allocations of
      // the commit alone.
      file.Open(dir_.WidePath("song.flac").c_str());
      c.edit(file);
      // Stays false when Commit throws, so an exception and a reported failure are checked in the
      // same way below.
      bool committed = false;
      int refused = 0;
      {
        AllocationRefusal refusal;
        refusal.RefuseNth(n);
        try {
          committed = file.Commit();
        } catch (const std::bad_alloc&) {
        }
        refused = refusal.Refused();
      }
      const Bytes now = ReadFileBytes(path_);
      // At most one, not exactly one: in the case that adds blocks, a failed commit may leave a
      // file that has no comment block yet.
      EXPECT_LE(CountBlocks(now, 4), 1u) << Describe(ParseLayout(now).blocks);
      EXPECT_LE(CountBlocks(now, 6, 3), 1u) << Describe(ParseLayout(now).blocks);
      EXPECT_TRUE(AudioRegion(now) == AudioRegion(before_));
      if (!committed) {
        EXPECT_TRUE(file.Dirty());
        // The refusal has ended with its scope, so the same object must now be able to write the
        // edits it kept, without a reopen or a repeated set.
        EXPECT_TRUE(file.Commit()) << "the retry";
      }
      EXPECT_FALSE(file.Dirty());
      const Bytes after = ReadFileBytes(path_);
      // From here on a commit that went through at once and one that needed the retry must have
      // led to the same result.
      EXPECT_EQ(CommentEntries(after), std::vector<std::string>{"TITLE=b"});
      EXPECT_EQ(FrontCover(after).data, c.front);
      EXPECT_EQ(CountBlocks(after, 4), 1u) << Describe(ParseLayout(after).blocks);
      // An empty expected cover means that none may remain. The data check above cannot tell a
      // missing picture from one with no data, but the count can.
      EXPECT_EQ(CountBlocks(after, 6, 3), c.front.empty() ? 0u : 1u);
      EXPECT_TRUE(DecodesWithMatchingMd5(path_));
      if (refused == 0) break;
    }
    EXPECT_GT(n, 1) << c.name << ": no allocation of the commit was seen";
  }
}

// Whatever is planted at the journal's name stands in the way: never written through, never
// removed; the file still reads, and a commit says what is in the way.
TEST_F(CommitFile, LinkAtTempNameLeavesItsTargetAlone) {
  // There is no padding, so a title of 400 characters cannot be written in the space the comments
  // have.
  Write(FlacFixture().Comments({"TITLE=a"}).Audio(4096));
  const std::string victim = dir_.File("victim.txt");
  const Bytes victimBytes(kSentinel, kSentinel + sizeof kSentinel);
  ASSERT_TRUE(WriteFileBytes(victim, victimBytes));
  std::error_code error;
  fs::create_symlink(fs::u8path(victim), fs::u8path(JournalName(path_)), error);
  if (error) GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
  Open();
  // The obstacle must not stop reading; only the commit is affected.
  EXPECT_EQ(*file_.Comments().Find("TITLE"), "a");
  SetText(file_, TagIdTitle, std::string(400, 'g'));
  EXPECT_FALSE(file_.Commit());
  EXPECT_EQ(file_.LastFailure().reason, TagReasonJournalObstacle);
  EXPECT_EQ(ReadFileBytes(victim), victimBytes);
  // symlink_status looks at the link itself. A plain status would follow it and describe the
  // target, so a link that had been replaced would go unnoticed.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fs::u8path(JournalName(path_)))));
  EXPECT_TRUE(ReadFileBytes(path_) == before_);
}

TEST_F(CommitFile, HardLinkAtTempNameLeavesTheOtherNameAlone) {
  Write(FlacFixture().Comments({"TITLE=a"}).Audio(4096));
  const std::string other = dir_.File("other.txt");
  const Bytes otherBytes(kSentinel, kSentinel + sizeof kSentinel);
  ASSERT_TRUE(WriteFileBytes(other, otherBytes));
  std::error_code error;
  // A hard link looks like an ordinary file, so unlike the symbolic link it cannot be recognised
  // by its file type.
  fs::create_hard_link(fs::u8path(other), fs::u8path(JournalName(path_)), error);
  if (error) GTEST_SKIP() << "hard links cannot be made here: " << error.message();
  Open();
  SetText(file_, TagIdTitle, std::string(400, 'h'));
  EXPECT_FALSE(file_.Commit());
  EXPECT_EQ(file_.LastFailure().reason, TagReasonJournalObstacle);
  EXPECT_EQ(ReadFileBytes(other), otherBytes);
  // Both names are read because they fail differently: writing through the journal's name would
  // change other.txt, while deleting and recreating it would leave other.txt intact but change
  // what is found here.
  EXPECT_EQ(ReadFileBytes(JournalName(path_)), otherBytes);
  EXPECT_TRUE(ReadFileBytes(path_) == before_);
}

// On Linux the rewrite copies into the edited file, so links to it see the new contents.
TEST_F(CommitFile, RewriteKeepsFileIdentityAndHardLinks) {
  Write(FlacFixture().Comments({"TITLE=a"}).Audio(4096));
  const std::string alias = dir_.File("alias.flac");
  std::error_code error;
  fs::create_hard_link(fs::u8path(path_), fs::u8path(alias), error);
  if (error) GTEST_SKIP() << "hard links cannot be made here: " << error.message();
  const uint64_t identity = FileIndexAt(path_);
  Open();
  SetText(file_, TagIdTitle, std::string(400, 'k'));
  ASSERT_TRUE(file_.Commit());
  if (identity != 0) {
    EXPECT_EQ(FileIndexAt(path_), identity);
  }
  // This would fail if the commit replaced the file by renaming a new one over it: the alias would
  // then still show the old contents.
  EXPECT_TRUE(ReadFileBytes(alias) == ReadFileBytes(path_));
  EXPECT_EQ(CommentEntries(ReadFileBytes(alias)),
            std::vector<std::string>{"TITLE=" + std::string(400, 'k')});
}

}  // namespace

namespace {

// A rewrite leaves padding for what follows: of five edits that each grow the comments by
// 2 KiB on a file without padding, only the first rewrites the file.
TEST(RewritePadding, FiveGrowingEditsRewriteOnce) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(FlacFixture().Comments({"TITLE=a"}).Audio(44100).WriteTo(path));
  const Bytes original = ReadFileBytes(path);
  int rewrites = 0;
  size_t size = original.size();
  for (int edit = 1; edit <= 5; ++edit) {
    TagFile file;
    file.Open(dir.WidePath("song.flac").c_str());
    // The value is 2048 bytes long in the first round and 10240 in the last. The first rewrite
    // must therefore leave room for 4 x 2048 = 8192 more bytes, which takes a padding of at least
    // 8188, since its header can be used up too.
    SetText(file, TagIdCustom, std::string(2048 * edit, 'g'));
    ASSERT_TRUE(file.Commit());
    const Bytes now = ReadFileBytes(path);
    // An edit written in place keeps the file's size, so a changed size is taken as the sign of a
    // rewrite.
    if (now.size() != size) ++rewrites;
    size = now.size();
    EXPECT_TRUE(AudioRegion(now) == AudioRegion(original));
  }
  EXPECT_EQ(rewrites, 1);
  EXPECT_TRUE(DecodesWithMatchingMd5(path));
}

// The padding block a rewrite leaves after one title edit of `titleLength` bytes, on a file
// with `prefix` ID3v2 bytes before its stream (which make the file large).
uint32_t PaddingAfterRewrite(uint32_t prefix, size_t titleLength) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  FlacFixture fixture;
  // Zero means no ID3v2 tag at all, rather than an empty one.
  if (prefix != 0) fixture.Id3v2(prefix);
  // EXPECT is used here because the fatal ASSERT macros work only in functions that return void.
  EXPECT_TRUE(fixture.Comments({"TITLE=a"}).Audio(4096).WriteTo(path));
  TagFile file;
  file.Open(dir.WidePath("song.flac").c_str());
  SetText(file, TagIdTitle, std::string(titleLength, 't'));
  EXPECT_TRUE(file.Commit());
  // Makes sure that the padding measured below was left by a rewrite. A title of one character
  // would replace the old one in place and fail here.
  EXPECT_EQ(file.LastCommitOutcome(), TagCommitRewritten);
  const FlacLayout layout = ParseLayout(ReadFileBytes(path));
  uint32_t padding = 0;
  // Adds up the payload of each PADDING block, so a padding split over several blocks would be
  // counted in full.
  for (const BlockSummary& block : layout.blocks) padding += block.type == 1 ? block.length : 0;
  return padding;
}

// The padding a rewrite leaves grows with the file, and stays between a few KiB and 1 MiB
// whatever the edit. Room for later edits as large as this one is FiveGrowingEditsRewriteOnce.
TEST(RewritePadding, GrowsWithTheFileAndStaysWithinItsBounds) {
  const uint32_t small = PaddingAfterRewrite(0, 20);
  // An 8 MiB prefix makes the file large while the edit stays as small as in the first
  // measurement, so the difference in padding comes from the file's size.
  const uint32_t large = PaddingAfterRewrite(8u << 20, 20);
  // The opposite mix: a small file with a title of 600000 characters. The edit may raise the
  // padding at least to that of the large file, but not beyond 1 MiB, that is 1048576 bytes.
  const uint32_t huge = PaddingAfterRewrite(0, 600000);
  EXPECT_GE(small, 4096u) << "a small edit on a small file";
  EXPECT_GT(large, small) << "an 8 MiB file gets no more room than a small one";
  EXPECT_LE(large, 1u << 20);
  EXPECT_GE(huge, large) << "a huge edit";
  EXPECT_LE(huge, 1u << 20) << "a huge edit";
}

}  // namespace
