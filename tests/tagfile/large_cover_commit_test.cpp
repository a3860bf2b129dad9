// Committing a new cover over files whose large blocks a commit reads only when it needs them:
// the replaced cover's bytes are never read in, and everything else is written as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

constexpr size_t kLarge = 3 * 1024 * 1024 / 2;  // above what a commit reads at once

// A PNG header the cover check accepts, followed by `size` bytes in all of a pattern.
Bytes LargePng(size_t size, uint8_t seed) {
  Bytes bytes = PngImage(40, 30);
  const Bytes tail = Pattern(size - bytes.size(), seed);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// Every block but padding and front covers, as stored: what a cover edit must leave alone.
std::vector<Bytes> KeptBlocks(const Bytes& file) {
  std::vector<Bytes> kept;
  for (const FlacBlock& block : ReadBlockChain(file).blocks) {
    if (block.type != 1 && PictureIn(block).type != 3) kept.push_back(StoredBlock(block));
  }
  return kept;
}

struct LargeCase {
  const char* name;
  std::function<FlacFixture()> file;
  size_t newCoverSize;
};

const Bytes& OldCover() {
  static const Bytes cover = LargePng(kLarge, 1);
  return cover;
}

std::vector<LargeCase> LargeCases() {
  const std::string longValue(kLarge, 'x');
  return {
      // The benchmark's case: a cover of the old one's size, unlike it only in its bytes.
      {"SameSizeCover",
       [] { return FlacFixture().Picture(3, OldCover()).Padding(100).Audio(4096); }, kLarge},
      {"LargerCover",
       [] { return FlacFixture().Comments({"TITLE=a"}).Picture(3, OldCover()).Audio(4096); },
       kLarge + 4096},
      {"LargeBackCoverKept",
       [] {
         return FlacFixture().Picture(4, Pattern(kLarge, 9)).Picture(3, OldCover()).Audio(4096);
       },
       kLarge},
      {"LargeCommentKept",
       [longValue] {
         return FlacFixture()
             .Comments({"TITLE=a", "LYRICS=" + longValue})
             .Picture(3, OldCover())
             .Audio(4096);
       },
       kLarge},
      {"LargeApplicationBlockKept",
       [] { return FlacFixture().Block(2, Pattern(kLarge, 5)).Picture(3, OldCover()).Audio(4096); },
       kLarge},
      {"LargeDescriptionKept",
       [longValue] {
         return FlacFixture().Picture(3, OldCover(), "image/png", longValue).Audio(4096);
       },
       kLarge},
      {"NoCoverYetLargePictureKept",
       [] { return FlacFixture().Picture(5, LargePng(kLarge, 3)).Padding(100).Audio(4096); },
       kLarge},
  };
}

class LargeCoverCommit : public testing::TestWithParam<LargeCase> {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("song.flac");
  TagFile file_;
};

TEST_P(LargeCoverCommit, WritesTheNewCoverAndKeepsEverythingElse) {
  ASSERT_TRUE(GetParam().file().WriteTo(path_));
  const Bytes before = ReadFileBytes(path_);
  const Bytes cover = LargePng(GetParam().newCoverSize, 2);
  ASSERT_TRUE(file_.Open(dir_.WidePath("song.flac").c_str()));
  SetCover(file_, cover);
  ASSERT_TRUE(file_.Commit()) << file_.LastFailure().reason;
  const Bytes after = ReadFileBytes(path_);
  EXPECT_TRUE(FrontCover(after).data == cover) << "the new cover was not written as given";
  EXPECT_TRUE(KeptBlocks(after) == KeptBlocks(before)) << Describe(ParseLayout(after).blocks);
  EXPECT_TRUE(AudioRegion(after) == AudioRegion(before));
  EXPECT_TRUE(DecodesWithMatchingMd5(path_));
  // And a later title edit still writes every other block as it stands.
  SetText(file_, TagIdTitle, "b");
  ASSERT_TRUE(file_.Commit());
  const Bytes again = ReadFileBytes(path_);
  EXPECT_TRUE(FrontCover(again).data == cover);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeCoverCommit, testing::ValuesIn(LargeCases()),
                         [](const testing::TestParamInfo<LargeCase>& info) {
                           return std::string(info.param.name);
                         });

// Another program wrote the same large cover meanwhile: its bytes are read in to be sure, and
// the file is not written again.
TEST(LargeCoverCommitMeanwhile, CoverAlreadyInTheFileWritesNothing) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  const Bytes cover = LargePng(kLarge, 2);
  ASSERT_TRUE(FlacFixture().Picture(3, OldCover()).Padding(100).Audio(4096).WriteTo(path));
  TagFile file;
  ASSERT_TRUE(file.Open(dir.WidePath("song.flac").c_str()));
  SetCover(file, cover);
  ASSERT_TRUE(WriteFileBytes(path, FlacFixture()
                                       .Picture(3, cover, "image/png", "", 40, 30, 24)
                                       .Padding(100)
                                       .Audio(4096)
                                       .Build()));
  const Bytes theirs = ReadFileBytes(path);
  ASSERT_TRUE(file.Commit()) << file.LastFailure().reason;
  EXPECT_EQ(file.LastCommitOutcome(), TagCommitNothingToWrite);
  EXPECT_TRUE(ReadFileBytes(path) == theirs) << "the file was written again";
}

}  // namespace
