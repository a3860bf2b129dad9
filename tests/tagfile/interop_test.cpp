// A second opinion on committed files from the reference tools: metaflac must list the
// blocks, comments and front cover that the commit meant to write, and flac must decode the
// audio with a matching MD5, for files written in place and rewritten through the journal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

// The -1 defaults stay when metaflac prints no such line for a block, so the comparison fails. A
// default of 0 would pass for STREAMINFO, whose type is 0.
struct ListedBlock {
  int type = -1;
  long length = -1;
};

struct Listing {
  std::vector<ListedBlock> blocks;
  std::vector<std::string> comments;  // of the first comment block
  std::vector<std::string> pictureLines;
};

std::string Trimmed(const std::string& line) {
  const size_t start = line.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : line.substr(start);
}

// `compare` clamps the range to the text's length, so a line shorter than the prefix is unequal
// and does not throw.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Reads metaflac --list: each block's first "type:" and its "length:", the comments of the
// first VORBIS_COMMENT block, and every line of the PICTURE blocks.
Listing ParseListing(const std::string& output) {
  Listing listing;
  std::istringstream in(output);
  // `commentsTaken` lasts for the whole listing. The other three flags describe the current block
  // and are cleared at each block header.
  bool typeSeen = false, inComments = false, inPicture = false, commentsTaken = false;
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = Trimmed(raw);
    if (StartsWith(line, "METADATA block #")) {
      listing.blocks.push_back({});
      typeSeen = inComments = inPicture = false;
      continue;
    }
    // Lines ahead of the first block header belong to no block, and `back()` needs a non-empty
    // vector.
    if (listing.blocks.empty()) continue;
    ListedBlock& block = listing.blocks.back();
    // A PICTURE block prints two such lines: "type: 6 (PICTURE)" for the block, then "type: 3
    // (Cover (front))" for the image. `typeSeen` lets the first set the block type, where `stoi`
    // stops at the space and gives 6, and sends the second on to `pictureLines`.
    if (!typeSeen && StartsWith(line, "type: ")) {
      block.type = std::stoi(line.substr(6));
      typeSeen = true;
      inComments = block.type == 4 && !commentsTaken;
      commentsTaken = commentsTaken || block.type == 4;
      inPicture = block.type == 6;
    } else if (StartsWith(line, "length: ")) {
      // The prefix must open the trimmed line, so a picture's "data length: ..." does not
      // overwrite the block's length.
      block.length = std::stol(line.substr(8));
    } else if (inComments && StartsWith(line, "comment[")) {
      // The first ": " ends the index, so "comment[0]: TITLE=a: b" yields "TITLE=a: b" with its
      // own colon kept.
      listing.comments.push_back(line.substr(line.find(": ") + 2));
    } else if (inPicture) {
      listing.pictureLines.push_back(line);
    }
  }
  return listing;
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines) {
    if (line == wanted) return true;
  }
  return false;
}

struct InteropCase {
  const char* name;
  FlacFixture layout;
  std::string title;
  // Whether the commit is expected to change the file's size, the test's sign of a rewrite.
  bool rewritten;
};

class Interop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(Interop, ReferenceToolsAgreeWithCommittedFile) {
  if (!RunTool("metaflac --version")) GTEST_SKIP() << "metaflac is not available here";
  if (!RunTool("flac --version")) GTEST_SKIP() << "flac is not available here";
  const InteropCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(c.layout.WriteTo(path));
  const Bytes before = ReadFileBytes(path);

  TagFile file;
  file.Open(dir.WidePath("song.flac").c_str());
  SetText(file, TagIdTitle, c.title);
  SetText(file, TagIdAlbum, "Ünïcödé album");
  SetCover(file, PngImage(300, 200));
  ASSERT_TRUE(file.Commit());
  const Bytes after = ReadFileBytes(path);
  EXPECT_EQ(after.size() != before.size(), c.rewritten) << "the commit took the other write path";

  std::string output;
  ASSERT_TRUE(RunTool("metaflac --list \"" + path + "\"", &output)) << output;
  const Listing listing = ParseListing(output);
  const FlacLayout layout = ParseLayout(after);
  // This has to stop the test on a mismatch, because the loop below indexes both lists with one
  // counter.
  ASSERT_EQ(listing.blocks.size(), layout.blocks.size()) << output;
  for (size_t i = 0; i < layout.blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(listing.blocks[i].type, layout.blocks[i].type);
    EXPECT_EQ(listing.blocks[i].length, static_cast<long>(layout.blocks[i].length));
  }
  // Whole lists are compared, so order, duplicates and stray entries count too. The two checks
  // after it pin the values themselves, in case both readers agree on a wrong one.
  EXPECT_EQ(listing.comments, CommentEntries(after));
  EXPECT_TRUE(Contains(listing.comments, "TITLE=" + c.title));
  EXPECT_TRUE(Contains(listing.comments, "ALBUM=Ünïcödé album"));
  EXPECT_TRUE(Contains(listing.pictureLines, "type: 3 (Cover (front))")) << output;
  EXPECT_TRUE(Contains(listing.pictureLines, "MIME type: image/png"));
  EXPECT_TRUE(Contains(listing.pictureLines, "width: 300"));
  EXPECT_TRUE(Contains(listing.pictureLines, "height: 200"));
  EXPECT_TRUE(Contains(listing.pictureLines, "depth: 24"));

  EXPECT_TRUE(RunTool("flac --test --silent \"" + path + "\"")) << "flac --test rejects the file";
  // Compares the stored audio bytes, which is stricter than decoding to the same samples.
  EXPECT_TRUE(AudioRegion(after) == AudioRegion(before));
}

// The size of the padding picks the write path: 4096 bytes must hold the new text and cover, while
// a 5000-byte title cannot fit in 16. The last case has no comment block at all, so the commit
// must make one within the padding.
std::vector<InteropCase> Cases() {
  return {
      {"InPlace", FlacFixture().Comments({"TITLE=a", "ARTIST=b"}).Padding(4096).Audio(44100),
       "fits", false},
      {"Rewritten", FlacFixture().Comments({"TITLE=a"}).Padding(16).Audio(44100),
       std::string(5000, 'g'), true},
      {"Id3PrefixRewritten", FlacFixture().Id3v2(128).Comments({"TITLE=a"}).Audio(44100), "grown",
       true},
      {"NoCommentBlockInPlace", FlacFixture().Padding(4096).Audio(44100), "new block", false},
  };
}

INSTANTIATE_TEST_SUITE_P(Commits, Interop, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<InteropCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only letters, digits or underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
