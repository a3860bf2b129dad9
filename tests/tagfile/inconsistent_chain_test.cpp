// Layouts that libFLAC reads although a block in them is inconsistent: a comment block whose
// last entry claims more bytes than the block holds (libFLAC drops that entry but keeps the
// block's declared length), a last padding block that ends exactly at the end of the file,
// over the audio, and one that runs past the end (libFLAC seeks over it). Metadata past the
// end is damaged: its open fails, naming the block. The tags of the others load; but writing
// such a chain back puts a declared length in front of contents of another size, or padding
// over the audio, so every commit to them must be refused with the file untouched and the
// edits kept. Each has a consistent twin of the same size on which the same edits commit.
#include <FLAC++/metadata.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/byte_order.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

using Comments = std::vector<std::string>;

const Comments kEntries = {"TITLE=a", "ARTIST=x", "ALBUM=cut"};
const char kVendor[] = "tessary fixture";

// A VORBIS_COMMENT body whose last entry's length field claims `overclaim` bytes more than
// the entry has, and so more than the block holds; 0 gives the ordinary body.
Bytes CommentBody(const Comments& entries, uint32_t overclaim) {
  Bytes body;
  PutLittleEndian(body, sizeof kVendor - 1, 4);
  body.insert(body.end(), kVendor, kVendor + sizeof kVendor - 1);
  PutLittleEndian(body, entries.size(), 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool last = i + 1 == entries.size();
    PutLittleEndian(body, entries[i].size() + (last ? overclaim : 0), 4);
    body.insert(body.end(), entries[i].begin(), entries[i].end());
  }
  return body;
}

Bytes ClaimingComments(uint32_t overclaim) {
  return FlacFixture().Block(4, CommentBody(kEntries, overclaim)).Padding(100).Audio(4096).Build();
}

// Comments, then padding of 100 whose declared length is made to end `beyond` bytes past the
// end of the file, the audio lying inside it.
Bytes PaddingPastEnd(uint32_t beyond) {
  Bytes file = FlacFixture().Comments({"TITLE=a", "ARTIST=x"}).Padding(100).Audio(4096).Build();
  const size_t header = static_cast<size_t>(ReadBlockChain(file).blocks.back().offset);
  Bytes length;
  PutBigEndian(length, file.size() - (header + 4) + beyond, 3);
  std::copy(length.begin(), length.end(), file.begin() + static_cast<std::ptrdiff_t>(header) + 1);
  return file;
}

Bytes AsBuilt() {
  return FlacFixture().Comments({"TITLE=a", "ARTIST=x"}).Padding(100).Audio(4096).Build();
}

// Where the padding's header lies in PaddingPastEnd's file: its block index and offset.
constexpr int32_t kPaddingBlock = 2;
int64_t PaddingHeaderOffset() {
  const FlacLayout layout = ParseLayout(AsBuilt());
  int64_t header = static_cast<int64_t>(layout.prefixSize) + 4;
  for (size_t i = 0; i + 1 < layout.blocks.size(); ++i) header += 4 + layout.blocks[i].length;
  return header;
}

struct Layout {
  std::string name;
  Bytes inconsistent;
  Bytes consistent;  // the same bytes with the inconsistency mended
  Store loads;       // what Open reads from the inconsistent file; none when it fails
  bool opens = true;
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

std::vector<Layout> Layouts() {
  // metaflac --list reads the claiming block as the chain does: declared length 59, two
  // comments; flac --test passes the file.
  return {
      {"LastEntryClaimsMoreThanTheBlock",
       ClaimingComments(20),
       ClaimingComments(0),
       {{"ARTIST", "x"}, {"TITLE", "a"}}},
      {"LastPaddingRunsPastTheEnd", PaddingPastEnd(1000), AsBuilt(), {}, false},
      // Ends exactly at the end of the file, so the audio frames lie inside it: writing the
      // padding back would zero them.
      {"LastPaddingSwallowsTheAudio",
       PaddingPastEnd(0),
       AsBuilt(),
       {{"ARTIST", "x"}, {"TITLE", "a"}}},
  };
}

const Bytes& Cover() {
  static const Bytes png = PngImage(32, 32);
  return png;
}
const std::string kLongTitle(400, 't');

struct Edit {
  std::string name;
  std::function<void(TagFile&)> apply;
  // Checks the consistent twin after the edit was committed to it.
  std::function<void(const Bytes&)> written;
};

void PrintTo(const Edit& edit, std::ostream* out) {
  *out << edit.name;
}

std::vector<Edit> Edits() {
  return {
      {"CoverSet", [](TagFile& f) { SetCover(f, Cover()); },
       [](const Bytes& file) { EXPECT_EQ(FrontCover(file).data, Cover()); }},
      {"TitleSet", [](TagFile& f) { SetText(f, TagIdTitle, "b"); },
       [](const Bytes& file) { EXPECT_EQ(CommentEntries(file).at(0), "TITLE=b"); }},
      {"TitleSetThatNeedsARewrite", [](TagFile& f) { SetText(f, TagIdTitle, kLongTitle); },
       [](const Bytes& file) { EXPECT_EQ(CommentEntries(file).at(0), "TITLE=" + kLongTitle); }},
  };
}

// The file parses, holds `audio` after its metadata and decodes with a matching MD5.
bool Healthy(const std::string& path, const Bytes& audio) {
  const Bytes file = ReadFileBytes(path);
  return ParseLayout(file).valid && AudioRegion(file) == audio && DecodesWithMatchingMd5(path);
}

class InconsistentLayout : public ::testing::TestWithParam<Layout> {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("song.flac");
};

TEST_P(InconsistentLayout, OpenReadsItsTagsOrNamesTheBlockPastTheEnd) {
  const Layout& layout = GetParam();
  ASSERT_TRUE(WriteFileBytes(path_, layout.inconsistent));
  TagFile file;
  EXPECT_EQ(file.Open(dir_.WidePath("song.flac").c_str()), layout.opens);
  EXPECT_EQ(StoreOf(file), layout.loads);
  if (layout.opens) return;
  EXPECT_EQ(file.LastFailure().reason, TagReasonDamagedMetadata);
  EXPECT_EQ(file.LastFailure().block, kPaddingBlock);
  EXPECT_EQ(file.LastFailure().offset, PaddingHeaderOffset()) << "the padding's header";
}

// Why the refusal matters: libFLAC writing back the very chain it read, unchanged, damages
// the inconsistent file and leaves its consistent twin as it was.
TEST_P(InconsistentLayout, PlainLibflacWriteOfTheChainDamagesIt) {
  const Layout& layout = GetParam();
  const Bytes audio = AudioRegion(layout.consistent);
  ASSERT_FALSE(audio.empty());
  for (const bool consistent : {false, true}) {
    SCOPED_TRACE(consistent ? "consistent twin" : "inconsistent file");
    const Bytes& bytes = consistent ? layout.consistent : layout.inconsistent;
    ASSERT_TRUE(WriteFileBytes(path_, bytes));
    FLAC::Metadata::Chain chain;
    ASSERT_TRUE(chain.is_valid());
    ASSERT_TRUE(chain.read(path_.c_str()));
    ASSERT_TRUE(chain.write(true, true));
    EXPECT_EQ(Healthy(path_, audio), consistent);
  }
}

INSTANTIATE_TEST_SUITE_P(Inconsistent, InconsistentLayout, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           return info.param.name;
                         });

std::string Listed(const Comments& comments) {
  std::string text;
  for (const std::string& entry : comments) {
    text += (text.empty() ? "" : ", ") + (entry.size() > 24 ? entry.substr(0, 24) + "..." : entry);
  }
  return "{" + text + "}";
}

class InconsistentCommit : public ::testing::TestWithParam<std::tuple<Layout, Edit>> {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("song.flac");
};

TEST_P(InconsistentCommit, IsRefusedWithTheFileUntouchedAndTheEditKept) {
  const auto& [layout, edit] = GetParam();
  ASSERT_TRUE(WriteFileBytes(path_, layout.inconsistent));
  SetOldModificationTime(path_);
  const auto timeBefore = fs::last_write_time(fs::u8path(path_));
  TagFile file;
  if (!layout.opens) {
    // Refused at the open: no edit is taken, and no commit writes.
    EXPECT_FALSE(file.Open(dir_.WidePath("song.flac").c_str()));
    EXPECT_EQ(file.LastFailure().reason, TagReasonDamagedMetadata);
    EXPECT_NE(PutText(file, TagIdTitle, "b"), TagResultOk);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.LastFailure().reason, TagReasonNoFileOpen);
    EXPECT_TRUE(ReadFileBytes(path_) == layout.inconsistent) << "the refused commit wrote";
    EXPECT_TRUE(fs::last_write_time(fs::u8path(path_)) == timeBefore);
    EXPECT_FALSE(fs::exists(fs::u8path(JournalName(path_))));
    return;
  }
  file.Open(dir_.WidePath("song.flac").c_str());
  edit.apply(file);
  ASSERT_TRUE(file.Dirty());

  ASSERT_FALSE(file.Commit()) << "the commit wrote: the file now has blocks "
                              << Describe(ParseLayout(ReadFileBytes(path_)).blocks)
                              << " and comments " << Listed(CommentEntries(ReadFileBytes(path_)))
                              << " where it had " << Describe(ParseLayout(layout.consistent).blocks)
                              << " and " << Listed(CommentEntries(layout.consistent));
  EXPECT_TRUE(file.Dirty());
  EXPECT_TRUE(ReadFileBytes(path_) == layout.inconsistent) << "the refused commit wrote";
  EXPECT_TRUE(fs::last_write_time(fs::u8path(path_)) == timeBefore);
  EXPECT_FALSE(fs::exists(fs::u8path(JournalName(path_))));
  // Still the file libFLAC could read: its tags load as before.
  TagFile reread;
  reread.Open(dir_.WidePath("song.flac").c_str());
  EXPECT_EQ(StoreOf(reread), layout.loads);
  EXPECT_FALSE(file.Commit()) << "a second try is refused the same way";
  EXPECT_TRUE(ReadFileBytes(path_) == layout.inconsistent);

  // Once the file is mended, the kept edit goes through.
  ASSERT_TRUE(WriteFileBytes(path_, layout.consistent));
  EXPECT_TRUE(file.Commit());
  EXPECT_FALSE(file.Dirty());
  edit.written(ReadFileBytes(path_));
  EXPECT_TRUE(Healthy(path_, AudioRegion(layout.consistent)));
}

// The checks do not refuse everything: the consistent twin takes the same edit.
TEST_P(InconsistentCommit, ConsistentTwinTakesTheSameEdit) {
  const auto& [layout, edit] = GetParam();
  ASSERT_TRUE(WriteFileBytes(path_, layout.consistent));
  TagFile file;
  file.Open(dir_.WidePath("song.flac").c_str());
  edit.apply(file);
  ASSERT_TRUE(file.Dirty());
  EXPECT_TRUE(file.Commit());
  EXPECT_FALSE(file.Dirty());
  const Bytes after = ReadFileBytes(path_);
  EXPECT_FALSE(after == layout.consistent);
  edit.written(after);
  EXPECT_TRUE(Healthy(path_, AudioRegion(layout.consistent)));
}

INSTANTIATE_TEST_SUITE_P(Inconsistent, InconsistentCommit,
                         ::testing::Combine(::testing::ValuesIn(Layouts()),
                                            ::testing::ValuesIn(Edits())),
                         [](const ::testing::TestParamInfo<std::tuple<Layout, Edit>>& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
