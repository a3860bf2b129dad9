// The picture step over real chains: a fixture file is written, read into a libFLAC++ chain,
// the step runs, and the chain's block list and front-cover fields are checked.
#include "tagfile/cover_sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "allocation_refusal.h"
#include "core/unicode.h"
#include "platform/file_system.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"

namespace {

constexpr uint8_t kPadding = 1;
constexpr uint8_t kComment = 4;
constexpr uint8_t kPicture = 6;

// Body length of a PICTURE block: type, MIME and description with their lengths, four
// numbers, data length, data.
uint32_t PictureLength(const std::string& mime, const std::string& description, size_t data) {
  return uint32_t(32 + mime.size() + description.size() + data);
}

// A "BM" header of a 2 x 2 24-bit bitmap, padded out: no format the sniff knows.
Bytes Bitmap(uint8_t fill) {
  Bytes bytes = {'B', 'M', 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00};
  bytes.resize(0x46, fill);
  return bytes;
}

struct PictureFields {
  uint32_t type = 0;
  std::string mime;
  std::string description;
  uint32_t width = 0, height = 0, depth = 0, colors = 0;
  Bytes data;
};

struct ChainBlock {
  BlockSummary summary;
  PictureFields picture;  // for PICTURE blocks
};

std::vector<ChainBlock> ChainBlocks(FLAC::Metadata::Chain& chain) {
  std::vector<ChainBlock> blocks;
  FLAC::Metadata::Iterator iterator;
  if (!iterator.is_valid()) return blocks;
  iterator.init(chain);
  do {
    std::unique_ptr<FLAC::Metadata::Prototype> block(iterator.get_block());
    if (!block) break;
    ChainBlock entry{{uint8_t(iterator.get_block_type()), block->get_length(), 0}, {}};
    if (auto* picture = dynamic_cast<FLAC::Metadata::Picture*>(block.get())) {
      entry.summary.pictureType = picture->get_type();
      entry.picture.type = picture->get_type();
      entry.picture.mime = picture->get_mime_type();
      entry.picture.description = reinterpret_cast<const char*>(picture->get_description());
      entry.picture.width = picture->get_width();
      entry.picture.height = picture->get_height();
      entry.picture.depth = picture->get_depth();
      entry.picture.colors = picture->get_colors();
      entry.picture.data.assign(picture->get_data(),
                                picture->get_data() + picture->get_data_length());
    }
    blocks.push_back(entry);
  } while (iterator.next());
  return blocks;
}

std::vector<BlockSummary> Summaries(const std::vector<ChainBlock>& blocks) {
  std::vector<BlockSummary> out;
  for (const ChainBlock& block : blocks) out.push_back(block.summary);
  return out;
}

void ExpectPicture(const PictureFields& expected, const PictureFields& actual) {
  EXPECT_EQ(expected.type, actual.type);
  EXPECT_EQ(expected.mime, actual.mime);
  EXPECT_EQ(expected.description, actual.description);
  EXPECT_EQ(expected.width, actual.width);
  EXPECT_EQ(expected.height, actual.height);
  EXPECT_EQ(expected.depth, actual.depth);
  EXPECT_EQ(expected.colors, actual.colors);
  EXPECT_TRUE(expected.data == actual.data)
      << "data of " << actual.data.size() << " bytes, expected " << expected.data.size();
}

CoverBytes Held(const Bytes& bytes) {
  CoverBytes cover;
  SetCover(cover, bytes.data(), uint32_t(bytes.size()));
  return cover;
}

// A fixture written to disk and read back into a chain by name, so that no picture's bytes are
// left unread, with the loans a commit lends the host's bytes through. The loans go before the
// chain does.
struct ReadChain {
  explicit ReadChain(const FlacFixture& fixture) : path(dir.File("cover.flac")) {
    written = fixture.WriteTo(path) && Read();
  }
  // A file written before, read again.
  explicit ReadChain(const std::string& existing) : path(existing) { written = Read(); }
  bool Read() {
    if (!chain.is_valid() || !chain.read(path.c_str())) return false;
    // What a commit's deferral reads through; a chain read by name leaves it nothing to read.
    file = SystemFileSystem().Open(Utf16FromUtf8(path), OpenMode::kRead);
    if (file) deferred.reset(new DeferredPictureData(*file, false));
    return deferred != nullptr;
  }
  // The step, as a commit makes it.
  bool Sync(const CoverBytes& cover, bool& changed) {
    return SyncCoverBlock(chain, cover, changed, loans, *deferred);
  }
  // The promised bytes go into their blocks, for reading or writing the chain.
  void Lend() { loans.LendAll(chain); }
  // The chain written by name, the file let go first: Windows renames nothing over an open file.
  bool Write() {
    Lend();
    deferred.reset();
    file.reset();
    return chain.write(true, false);
  }

  TempDir dir;
  std::string path;
  FLAC::Metadata::Chain chain;
  bool written = false;
  std::unique_ptr<FileHandle> file;
  std::unique_ptr<DeferredPictureData> deferred;
  PictureLoans loans;
};

const Bytes kPng300 = PngImage(300, 300);
const Bytes kPng64Palette = PngImage(64, 64, 8, 3, 16);
const Bytes kJpeg = JpegImage(1024, 768);
const Bytes kGif = GifImage(320, 240, 0xF7);
const Bytes kBitmapA = Bitmap(0x11);
const Bytes kBitmapB = Bitmap(0x22);
// Data that makes a picture block body of exactly 5000 bytes with MIME "image/png".
const Bytes k5000Body(5000 - PictureLength("image/png", "", 0), 0x5A);

struct SyncCase {
  const char* name;
  FlacFixture fixture;
  const Bytes* cover;
  bool changedBefore;
  bool changedAfter;
  std::vector<BlockSummary> blocks;  // expected blocks after STREAMINFO
  int front;                         // index into `blocks` of the front cover to check, or -1
  PictureFields frontFields;
  std::vector<size_t> untouched;  // indices into `blocks` of pictures that must not change
};

PictureFields Front(const std::string& mime, const std::string& description, uint32_t width,
                    uint32_t height, uint32_t depth, uint32_t colors, const Bytes& data) {
  return PictureFields{3, mime, description, width, height, depth, colors, data};
}

BlockSummary Pic(uint32_t type, const std::string& mime, const std::string& description,
                 const Bytes& data) {
  return {kPicture, PictureLength(mime, description, data.size()), type};
}

BlockSummary Pad(uint32_t length) {
  return {kPadding, length, 0};
}

// Comment lengths depend on the fixture's vendor text; the test takes them from the chain.
const BlockSummary kAnyComment = {kComment, 0, 0};

FlacFixture File() {
  return FlacFixture();
}

const std::vector<SyncCase>& SyncCases() {
  // clang-format off
  static const std::vector<SyncCase> cases = {
    // A held cover and no front cover: a new block behind the last one.
    {"png_on_file_without_pictures",
     File().Comments({"TITLE=x"}).Padding(64).Audio(1024),
     &kPng300, false, true, {kAnyComment, Pad(64), Pic(3, "image/png", "", kPng300)},
     2, Front("image/png", "", 300, 300, 24, 0, kPng300), {}},
    {"png_beside_back_cover_appends_front",
     File().Picture(4, kJpeg, "image/jpeg", "back").Audio(1024),
     &kPng300, false, true, {Pic(4, "image/jpeg", "back", kJpeg), Pic(3, "image/png", "", kPng300)},
     1, Front("image/png", "", 300, 300, 24, 0, kPng300), {0}},
    {"palette_png_appended",
     File().Audio(1024),
     &kPng64Palette, false, true, {Pic(3, "image/png", "", kPng64Palette)},
     0, Front("image/png", "", 64, 64, 24, 16, kPng64Palette), {}},
    {"gif_appended",
     File().Audio(1024),
     &kGif, false, true, {Pic(3, "image/gif", "", kGif)},
     0, Front("image/gif", "", 320, 240, 24, 256, kGif), {}},
    {"bitmap_appended_with_empty_mime",
     File().Audio(1024),
     &kBitmapA, false, true, {Pic(3, "", "", kBitmapA)},
     0, Front("", "", 0, 0, 0, 0, kBitmapA), {}},

    // A held cover and a front cover: rewritten in place unless it already matches.
    {"same_png_left_alone",
     File().Picture(3, kPng300, "image/png", "keep", 300, 300, 24, 0).Audio(1024),
     &kPng300, false, false, {Pic(3, "image/png", "keep", kPng300)},
     -1, {}, {0}},
    {"same_png_left_alone_mark_kept",
     File().Picture(3, kPng300, "image/png", "", 300, 300, 24, 0).Audio(1024),
     &kPng300, true, true, {Pic(3, "image/png", "", kPng300)},
     -1, {}, {0}},
    {"same_png_width_0_rewritten_keeps_description",
     File().Picture(3, kPng300, "image/png", "front", 0, 300, 24, 0).Audio(1024),
     &kPng300, false, true, {Pic(3, "image/png", "front", kPng300)},
     0, Front("image/png", "front", 300, 300, 24, 0, kPng300), {}},
    {"same_png_colors_differ_rewritten",
     File().Picture(3, kPng300, "image/png", "", 300, 300, 24, 1).Audio(1024),
     &kPng300, false, true, {Pic(3, "image/png", "", kPng300)},
     0, Front("image/png", "", 300, 300, 24, 0, kPng300), {}},
    {"same_png_mime_case_differs_rewritten",
     File().Picture(3, kPng300, "image/PNG", "", 300, 300, 24, 0).Audio(1024),
     &kPng300, false, true, {Pic(3, "image/png", "", kPng300)},
     0, Front("image/png", "", 300, 300, 24, 0, kPng300), {}},
    {"jpeg_replaces_png_in_place",
     File().Picture(3, kPng300, "image/png", "cover", 300, 300, 24, 0).Padding(10).Audio(1024),
     &kJpeg, false, true, {Pic(3, "image/jpeg", "cover", kJpeg), Pad(10)},
     0, Front("image/jpeg", "cover", 1024, 768, 24, 0, kJpeg), {}},
    {"front_cover_behind_back_cover_rewritten",
     File().Picture(4, kPng300).Picture(3, kPng300).Audio(1024),
     &kGif, false, true, {Pic(4, "image/png", "", kPng300), Pic(3, "image/gif", "", kGif)},
     1, Front("image/gif", "", 320, 240, 24, 256, kGif), {0}},
    {"two_front_covers_only_first_rewritten",
     File().Picture(3, kJpeg, "image/jpeg").Picture(3, kJpeg, "image/jpeg").Audio(1024),
     &kPng300, false, true, {Pic(3, "image/png", "", kPng300), Pic(3, "image/jpeg", "", kJpeg)},
     0, Front("image/png", "", 300, 300, 24, 0, kPng300), {1}},

    // Unknown formats: unchanged bytes keep what another program stored about them.
    {"same_bitmap_keeps_foreign_description",
     File().Picture(3, kBitmapA, "image/bmp", "bmp", 2, 2, 24, 0).Audio(1024),
     &kBitmapA, false, false, {Pic(3, "image/bmp", "bmp", kBitmapA)}, -1, {}, {0}},
    {"other_bitmap_rewritten_blank",
     File().Picture(3, kBitmapA, "image/bmp", "bmp", 2, 2, 24, 0).Audio(1024),
     &kBitmapB, false, true, {Pic(3, "", "bmp", kBitmapB)},
     0, Front("", "bmp", 0, 0, 0, 0, kBitmapB), {}},
    {"png_over_bitmap_block",
     File().Picture(3, kBitmapA, "image/bmp", "", 2, 2, 24, 0).Audio(1024),
     &kPng300, false, true, {Pic(3, "image/png", "", kPng300)},
     0, Front("image/png", "", 300, 300, 24, 0, kPng300), {}},
  };
  // clang-format on
  return cases;
}

std::ostream& operator<<(std::ostream& os, const SyncCase& c) {
  return os << c.name;
}

class SyncCoverBlockTest : public testing::TestWithParam<SyncCase> {};

TEST_P(SyncCoverBlockTest, BringsFrontCoverInLine) {
  const SyncCase& c = GetParam();
  ReadChain file(c.fixture);
  ASSERT_TRUE(file.written);
  const std::vector<ChainBlock> before = ChainBlocks(file.chain);
  ASSERT_FALSE(before.empty());

  const CoverBytes cover = Held(*c.cover);
  bool changed = c.changedBefore;
  EXPECT_TRUE(file.Sync(cover, changed));
  EXPECT_EQ(c.changedAfter, changed);
  file.Lend();

  const std::vector<ChainBlock> after = ChainBlocks(file.chain);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(0, after[0].summary.type);
  std::vector<BlockSummary> expected = {after[0].summary};
  for (BlockSummary block : c.blocks) {
    // Comment lengths depend on the fixture's vendor text: take them from the file as read.
    if (block.type == kComment) block.length = after[expected.size()].summary.length;
    expected.push_back(block);
  }
  ASSERT_EQ(Describe(expected), Describe(Summaries(after)));

  if (c.front >= 0) {
    SCOPED_TRACE("front cover at block " + std::to_string(c.front + 1));
    ExpectPicture(c.frontFields, after[size_t(c.front) + 1].picture);
  }
  // Blocks never move: appends go behind the last block, rewrites stay where they stand.
  for (size_t index : c.untouched) {
    SCOPED_TRACE("untouched picture at block " + std::to_string(index + 1));
    ASSERT_LT(index + 1, before.size());
    ASSERT_EQ(kPicture, before[index + 1].summary.type);
    ExpectPicture(before[index + 1].picture, after[index + 1].picture);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncCoverBlockTest, testing::ValuesIn(SyncCases()),
                         [](const testing::TestParamInfo<SyncCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// A new front cover, written to disk by libFLAC: the audio still decodes, and a second pass
// with the same held cover finds nothing to do.
TEST(SyncCoverBlock, WrittenCoverIsLeftAloneNextTime) {
  ReadChain file(File().Comments({"TITLE=x"}).Padding(8192).Audio(4096));
  ASSERT_TRUE(file.written);
  const CoverBytes cover = Held(kPng300);
  bool changed = false;
  ASSERT_TRUE(file.Sync(cover, changed));
  ASSERT_TRUE(changed);
  ASSERT_TRUE(file.Write());
  EXPECT_TRUE(DecodesWithMatchingMd5(file.path));

  ReadChain again(file.path);
  ASSERT_TRUE(again.written);
  const std::vector<ChainBlock> before = ChainBlocks(again.chain);
  bool changedAgain = false;
  ASSERT_TRUE(again.Sync(cover, changedAgain));
  EXPECT_FALSE(changedAgain);
  again.Lend();
  const std::vector<ChainBlock> after = ChainBlocks(again.chain);
  ASSERT_EQ(Describe(Summaries(before)), Describe(Summaries(after)));
  ASSERT_EQ(4u, after.size()) << "STREAMINFO, comments, padding, the new picture";
  ExpectPicture(Front("image/png", "", 300, 300, 24, 0, kPng300), after.back().picture);
}

// metaflac as a second opinion on what the step wrote.
TEST(SyncCoverBlock, MetaflacReadsSniffedFields) {
  if (!RunTool("metaflac --version")) GTEST_SKIP() << "metaflac is not installed";
  struct Row {
    const char* name;
    const Bytes* cover;
    std::vector<std::string> lines;
  } rows[] = {
      {"png",
       &kPng300,
       {"type: 3 (Cover (front))", "MIME type: image/png", "width: 300", "height: 300", "depth: 24",
        "colors: 0 (unindexed)"}},
      {"gif", &kGif, {"MIME type: image/gif", "width: 320", "height: 240", "colors: 256"}},
      {"jpeg", &kJpeg, {"MIME type: image/jpeg", "width: 1024", "height: 768", "depth: 24"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReadChain file(File().Picture(3, kBitmapA, "image/bmp", "old", 2, 2, 24, 0).Audio(1024));
    ASSERT_TRUE(file.written);
    const CoverBytes cover = Held(*row.cover);
    bool changed = false;
    ASSERT_TRUE(file.Sync(cover, changed));
    ASSERT_TRUE(changed);
    ASSERT_TRUE(file.Write());
    std::string listing;
    ASSERT_TRUE(RunTool("metaflac --list --block-type=PICTURE \"" + file.path + "\"", &listing));
    for (const std::string& line : row.lines) {
      EXPECT_NE(std::string::npos, listing.find("  " + line + "\n")) << line << " in:\n" << listing;
    }
    EXPECT_NE(std::string::npos, listing.find("  description: old\n")) << listing;
  }
}

struct RemoveCase {
  const char* name;
  FlacFixture fixture;
  bool removed;
  std::vector<BlockSummary> blocks;  // expected blocks after STREAMINFO
};

std::ostream& operator<<(std::ostream& os, const RemoveCase& c) {
  return os << c.name;
}

const std::vector<RemoveCase>& RemoveCases() {
  // clang-format off
  static const std::vector<RemoveCase> cases = {
    {"front_cover_second_block", File().Picture(3, k5000Body).Padding(100).Audio(1024),
     true, {Pad(5000), Pad(100)}},
    {"front_cover_last_block", File().Padding(100).Picture(3, kGif, "image/gif").Audio(1024),
     true, {Pad(100), Pad(PictureLength("image/gif", "", kGif.size()))}},
    {"back_cover_only", File().Picture(4, kGif, "image/gif").Audio(1024),
     false, {Pic(4, "image/gif", "", kGif)}},
    {"other_types_then_front", File().Picture(0, kGif).Picture(4, kGif).Picture(3, kGif).Audio(1024),
     true, {Pic(0, "image/png", "", kGif), Pic(4, "image/png", "", kGif),
            Pad(PictureLength("image/png", "", kGif.size()))}},
    {"two_front_covers", File().Picture(3, kGif).Picture(3, kJpeg).Audio(1024),
     true, {Pad(PictureLength("image/png", "", kGif.size())), Pic(3, "image/png", "", kJpeg)}},
    {"no_pictures", File().Padding(10).Audio(1024), false, {Pad(10)}},
    {"streaminfo_only", File().Audio(1024), false, {}},
  };
  // clang-format on
  return cases;
}

class RemoveFrontCoverTest : public testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveFrontCoverTest, TurnsFirstFrontCoverIntoPadding) {
  const RemoveCase& c = GetParam();
  ReadChain file(c.fixture);
  ASSERT_TRUE(file.written);
  bool walked = false;
  EXPECT_EQ(c.removed, RemoveFrontCover(file.chain, &walked));
  EXPECT_TRUE(walked);
  const std::vector<ChainBlock> after = ChainBlocks(file.chain);
  ASSERT_FALSE(after.empty());
  std::vector<BlockSummary> expected = {after[0].summary};
  expected.insert(expected.end(), c.blocks.begin(), c.blocks.end());
  EXPECT_EQ(Describe(expected), Describe(Summaries(after)));
  // The chain still writes: the padding is a real block of the library's own making.
  ASSERT_TRUE(file.Write());
  EXPECT_EQ(Describe(expected), Describe(ParseLayout(ReadFileBytes(file.path)).blocks));
  EXPECT_TRUE(DecodesWithMatchingMd5(file.path));
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveFrontCoverTest, testing::ValuesIn(RemoveCases()),
                         [](const testing::TestParamInfo<RemoveCase>& info) {
                           return std::string(info.param.name);
                         });

// Whichever allocation of the step fails (it then throws, or reports false), the chain is as
// it was: a block added without a search could double a cover, a half-written one would lie.
TEST(SyncCoverBlock, StepThatCannotAllocateChangesNothing) {
  struct Row {
    const char* name;
    FlacFixture fixture;
    const Bytes* cover;
  } rows[] = {
      {"replace_front_cover", File().Picture(3, kJpeg, "image/jpeg").Audio(1024), &kPng300},
      {"append_new_picture", File().Padding(10).Audio(1024), &kPng300},
  };
  for (const Row& row : rows) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(row.name) + ": allocation " + std::to_string(n) + " refused");
      ASSERT_LT(n, 1000) << "the step never stops allocating";
      ReadChain file(row.fixture);
      ASSERT_TRUE(file.written);
      const std::vector<ChainBlock> before = ChainBlocks(file.chain);
      const CoverBytes cover = Held(*row.cover);
      bool changed = false;
      bool synced = false;
      int refused = 0;
      {
        AllocationRefusal refusal;
        refusal.RefuseNth(n);
        try {
          synced = file.Sync(cover, changed);
        } catch (const std::bad_alloc&) {
        }
        refused = refusal.Refused();
      }
      if (refused == 0) {
        EXPECT_TRUE(synced);
        EXPECT_GT(n, 1) << "the step allocated nothing";
        break;
      }
      if (synced) continue;  // the refusal hit something the step could do without
      const std::vector<ChainBlock> after = ChainBlocks(file.chain);
      EXPECT_EQ(Describe(Summaries(before)), Describe(Summaries(after)));
      for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        ExpectPicture(before[i].picture, after[i].picture);
      }
    }
  }
}

TEST(SameBytes, ComparesCountsPresenceAndBytes) {
  const uint8_t a[] = {1, 2, 3, 4};
  const uint8_t same[] = {1, 2, 3, 4};
  const uint8_t lastDiffers[] = {1, 2, 3, 5};
  const uint8_t firstDiffers[] = {0, 2, 3, 4};
  struct Row {
    const char* name;
    const void* a;
    uint32_t aCount;
    const void* b;
    uint32_t bCount;
    bool same;
  } rows[] = {
      {"equal", a, 4, same, 4, true},
      {"same_range", a, 4, a, 4, true},
      {"last_byte_differs", a, 4, lastDiffers, 4, false},
      {"first_byte_differs", a, 4, firstDiffers, 4, false},
      {"shorter_prefix", a, 3, same, 4, false},
      {"longer", a, 4, same, 3, false},
      {"a_null", nullptr, 4, same, 4, false},
      {"b_null", a, 4, nullptr, 4, false},
      {"both_null_empty", nullptr, 0, nullptr, 0, false},
      {"both_present_empty", a, 0, same, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.same, SameBytes(row.a, row.aCount, row.b, row.bCount));
  }
}
