// Files past the 2 GiB and 4 GiB marks through the module: audio that ends beyond them, and
// metadata whose comment and cover blocks start beyond them behind a long run of PADDING
// blocks. Every offset the plug-in seeks to, and every size it compares, must hold 64 bits on
// both builds, where the Windows C library's long holds 32. The files are sparse: only the
// block headers and a few sampled ranges are written, so they take little disk until a
// rewrite copies them whole.
//
// Running it: the cases need several GiB of free disk (a rewrite writes the whole file twice,
// into the journal and back) and take a while, so they skip unless
// TESSARY_LARGE_FILES=1 is set, and skip when the scratch folder (under TMPDIR natively, in
// the wine prefix under the build tree on Windows) has too little room. For example:
//   TESSARY_LARGE_FILES=1 build/native/bin/plugin_tests --gtest_filter='LargeFile*'
//   TESSARY_LARGE_FILES=1 scripts/wine-run build/windows/bin/plugin_tests.exe
//       --gtest_filter='LargeFile*'
// (one command line). gtest's time for each case is the cost of one commit of that size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "com_test_support.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

static_assert(sizeof(std::streamoff) >= 8, "the fixtures seek past 4 GiB");

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint32_t kLongestBlock = (uint32_t{1} << 24) - 1;
constexpr uint32_t kPaddingType = 1;
constexpr uint32_t kCommentType = 4;
constexpr uint32_t kPictureType = 6;
constexpr uint32_t kFixturePadding = 4096;
const char kTitle[] = "Large file";

// What a commit is expected to do with the file.
enum class Write {
  kInPlace,  // the padding absorbs the growth; the metadata keeps its length
  kRewrite,  // rewritten whole, with room for later edits; all behind the metadata moves
};

struct Step {
  uint32_t growth;  // bytes added to the title
  Write write;
};

struct Case {
  std::string name;
  uint64_t audioEnd;    // big-audio rows: the file's size; 0 for padding-run rows
  bool padding;         // big-audio rows: a PADDING block behind the cover
  uint32_t paddingRun;  // padding-run rows: PADDING blocks of 2^24 - 1 bytes before the comments
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// A range of bytes behind the metadata, at an offset from where the audio starts.
struct Sample {
  uint64_t offset;
  Bytes bytes;
};

// Bytes that differ from their neighbours and from any shifted copy of themselves, so that a
// range read from the wrong place never matches.
Bytes SampleBytes(uint64_t offset, uint64_t length) {
  Bytes bytes(length);
  for (uint64_t i = 0; i < length; ++i) {
    uint64_t x = (offset + i + 1) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    bytes[i] = static_cast<uint8_t>(x);
  }
  return bytes;
}

bool WriteAt(std::fstream& file, uint64_t offset, const uint8_t* data, size_t size) {
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(file);
}

// Bytes of the PADDING blocks, their headers included.
uint64_t PaddingBytes(const FlacChain& layout) {
  uint64_t bytes = 0;
  for (const FlacBlock& block : layout.blocks) {
    if (block.type == kPaddingType) bytes += 4 + uint64_t{block.length};
  }
  return bytes;
}

// The block types in order, a run of PADDING blocks as one.
std::vector<uint32_t> TypesWithPaddingAsOne(const FlacChain& layout) {
  std::vector<uint32_t> types;
  for (const FlacBlock& block : layout.blocks) {
    if (block.type != kPaddingType || types.empty() || types.back() != kPaddingType) {
      types.push_back(block.type);
    }
  }
  return types;
}

std::string Describe(const FlacChain& layout) {
  std::ostringstream text;
  for (size_t i = 0; i < layout.blocks.size(); ++i) {
    const FlacBlock& block = layout.blocks[i];
    // A long run of equal blocks reads as one entry with a count.
    size_t run = 1;
    while (i + run < layout.blocks.size() && layout.blocks[i + run].type == block.type &&
           layout.blocks[i + run].length == block.length) {
      ++run;
    }
    text << unsigned{block.type} << ":" << block.length;
    if (run > 1) text << "x" << run;
    text << " ";
    i += run - 1;
  }
  text << "end " << layout.metadataEnd;
  return text.str();
}

// Where the first difference lies, for a readable failure; empty when the range matches.
std::string CompareRange(const std::string& path, uint64_t at, const Bytes& expected) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  Bytes read(expected.size());
  in.seekg(static_cast<std::streamoff>(at));
  in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size()));
  if (!in) {
    return "cannot read " + std::to_string(read.size()) + " bytes at " + std::to_string(at);
  }
  for (size_t i = 0; i < read.size(); ++i) {
    if (read[i] != expected[i]) return "first difference at " + std::to_string(at + i);
  }
  return "";
}

class LargeFileTest : public PluginTest, public testing::WithParamInterface<Case> {
 protected:
  // Builds the case's file: its blocks as the fixture writes them, then holes, with only the
  // padding headers and the samples written. Returns the samples and where the audio starts.
  bool BuildFile(const Case& c, std::vector<Sample>& samples, uint64_t& audioStart) {
    FlacFixture fixture;
    fixture.Comments({std::string("TITLE=") + kTitle, "ARTIST=The Band"}).Picture(3, Cover());
    if (c.padding) fixture.Padding(kFixturePadding);
    if (c.paddingRun > 0) fixture.Audio(4096);
    const Bytes built = fixture.Build();
    const FlacLayout parsed = ParseLayout(built);
    if (!parsed.valid || built.size() < 42 || built[4] != 0) return false;

    std::fstream out(fs::u8path(path), std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out) return false;
    if (c.paddingRun == 0) {
      if (!WriteAt(out, 0, built.data(), built.size())) return false;
      audioStart = built.size();
      // The first and last MiB, the MiB around each 2^31 and 2^32 mark inside the file, and
      // one between.
      const uint64_t audioSize = c.audioEnd - audioStart;
      std::vector<uint64_t> starts = {0, audioSize / 2 - kMiB / 2, audioSize - kMiB};
      for (uint64_t mark : {uint64_t{1} << 31, uint64_t{1} << 32}) {
        if (mark + kMiB < c.audioEnd) starts.push_back(mark - kMiB / 2 - audioStart);
      }
      for (uint64_t start : starts) samples.push_back({start, SampleBytes(start, kMiB)});
    } else {
      // fLaC and STREAMINFO, a run of empty PADDING blocks, the comment and cover blocks, audio.
      if (!WriteAt(out, 0, built.data(), 42)) return false;
      uint64_t pos = 42;
      const uint8_t header[4] = {kPaddingType, 0xFF, 0xFF, 0xFF};
      for (uint32_t i = 0; i < c.paddingRun; ++i) {
        if (!WriteAt(out, pos, header, 4)) return false;
        pos += 4 + uint64_t{kLongestBlock};
      }
      const size_t rest = built.size() - 42;
      if (!WriteAt(out, pos, built.data() + 42, rest)) return false;
      audioStart = pos + (parsed.metadataEnd - 42);
      samples.push_back(
          {0, Bytes(built.begin() + static_cast<std::ptrdiff_t>(parsed.metadataEnd), built.end())});
    }
    for (const Sample& sample : samples) {
      if (!WriteAt(out, audioStart + sample.offset, sample.bytes.data(), sample.bytes.size())) {
        return false;
      }
    }
    out.close();
    return static_cast<bool>(out);
  }

  static Bytes Cover() { return PngImage(16, 9); }

  // Opens the file in a new object and checks what a host reads first: title, artist, cover.
  void ExpectTags(const std::string& title) {
    ComPtr<ITagHandler> handler = NewHandler();
    ASSERT_TRUE(handler);
    ASSERT_EQ(handler->OpenFile(wide.c_str()), TagResultOk);
    TagResult result = TagResultFailed;
    EXPECT_EQ(Narrow(ReadTextTag(*handler, TagIdTitle, result)), title);
    EXPECT_EQ(result, TagResultOk);
    EXPECT_EQ(Narrow(ReadTextTag(*handler, TagIdArtist, result)), "The Band");
    TagValueKind kind = 0;
    // Any capacity but 0 asks for the size, as a host does.
    uint32_t size = 1;
    ASSERT_EQ(handler->GetTagValue(TagIdCover, &kind, nullptr, &size), TagResultOk);
    Bytes cover(size, 0);
    ASSERT_EQ(handler->GetTagValue(TagIdCover, &kind, cover.data(), &size), TagResultOk);
    EXPECT_TRUE(cover == Cover()) << "the cover read back differs (" << size << " bytes)";
  }

  // Bytes the file needs: a rewrite holds the whole file twice, both copies written in full.
  static uint64_t SpaceNeeded(const Case& c) {
    uint64_t largest = 64 * kMiB;
    for (const Step& step : c.steps) {
      if (step.write != Write::kInPlace && c.audioEnd > largest) largest = 2 * c.audioEnd;
    }
    return largest + 256 * kMiB;
  }

  TempDir dir;
  std::string path = dir.File("large.flac");
  Utf16String wide = dir.WidePath("large.flac");
};

TEST_P(LargeFileTest, ReadsAndCommitsWithEverythingBehindTheMetadataKept) {
  const Case& c = GetParam();
  const char* flag = std::getenv("TESSARY_LARGE_FILES");
  if (flag == nullptr || std::string(flag) != "1") {
    GTEST_SKIP() << "writes files of several GiB; set TESSARY_LARGE_FILES=1 to run it";
  }
  std::error_code error;
  const fs::space_info space = fs::space(fs::u8path(dir.Path()), error);
  if (error) GTEST_SKIP() << "free space in " << dir.Path() << " unknown: " << error.message();
  if (space.available < SpaceNeeded(c)) {
    GTEST_SKIP() << "needs " << SpaceNeeded(c) / kMiB << " MiB free in " << dir.Path() << ", has "
                 << space.available / kMiB << " MiB";
  }

  std::vector<Sample> samples;
  uint64_t audioStart = 0;
  ASSERT_TRUE(BuildFile(c, samples, audioStart)) << "cannot write " << path;
  FlacChain layout = ReadBlockChainOfFile(path);
  ASSERT_TRUE(layout.complete) << Describe(layout);
  ASSERT_EQ(layout.metadataEnd, audioStart) << Describe(layout);
  const uint64_t audioSize = fs::file_size(fs::u8path(path)) - audioStart;
  if (c.audioEnd > 0) {
    ASSERT_EQ(fs::file_size(fs::u8path(path)), c.audioEnd);
  } else {
    const FlacBlock& comments = layout.blocks[1 + c.paddingRun];
    ASSERT_EQ(comments.type, kCommentType) << Describe(layout);
    ASSERT_GT(comments.offset, uint64_t{c.paddingRun} << 24) << "the fixture falls short";
  }
  ExpectTags(kTitle);

  std::string title = kTitle;
  for (size_t s = 0; s < c.steps.size(); ++s) {
    const Step& step = c.steps[s];
    SCOPED_TRACE("commit " + std::to_string(s + 1) + ", title grown by " +
                 std::to_string(step.growth));
    const FlacChain before = layout;
    const uint64_t sizeBefore = fs::file_size(fs::u8path(path));
    uint32_t commentLength = 0;
    for (const FlacBlock& block : before.blocks) {
      if (block.type == kCommentType) {
        commentLength = block.length;
        break;
      }
    }
    title += std::string(step.growth, '+');
    {
      ComPtr<ITagHandler> handler = NewHandler();
      ASSERT_TRUE(handler);
      ASSERT_EQ(handler->OpenFile(wide.c_str()), TagResultOk);
      ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, title), TagResultOk);
      ASSERT_EQ(handler->CloseFile(), TagResultOk);
    }
    EXPECT_FALSE(fs::exists(fs::u8path(JournalName(path)))) << "the journal is left";
    ExpectTags(title);

    layout = ReadBlockChainOfFile(path);
    ASSERT_TRUE(layout.complete) << Describe(layout);
    const uint64_t size = fs::file_size(fs::u8path(path));
    // Every commit lays the padding out right after the comment block; only the padding and
    // the comment block change length.
    EXPECT_EQ(TypesWithPaddingAsOne(layout),
              (std::vector<uint32_t>{0, kCommentType, kPaddingType, kPictureType}))
        << Describe(layout);
    EXPECT_EQ(layout.metadataEnd - PaddingBytes(layout),
              before.metadataEnd - PaddingBytes(before) + step.growth)
        << Describe(layout);
    if (step.write == Write::kInPlace) {
      EXPECT_EQ(layout.metadataEnd, before.metadataEnd) << Describe(layout);
      EXPECT_EQ(size, sizeBefore);
    } else {
      EXPECT_GT(layout.metadataEnd, before.metadataEnd + step.growth) << Describe(layout);
      EXPECT_EQ(size, sizeBefore + (layout.metadataEnd - before.metadataEnd));
    }
    ASSERT_GE(layout.blocks.size(), 3u) << Describe(layout);
    EXPECT_EQ(layout.blocks[1].length, commentLength + step.growth) << Describe(layout);
    EXPECT_EQ(size, layout.metadataEnd + audioSize) << Describe(layout);
    for (const Sample& sample : samples) {
      EXPECT_EQ(CompareRange(path, layout.metadataEnd + sample.offset, sample.bytes), "")
          << "audio sample at " << sample.offset << " after the metadata";
    }
    if (c.paddingRun > 0) {
      EXPECT_TRUE(DecodesWithMatchingMd5(path));
    }
  }
}

// Big audio: the metadata is small and at the front, the bytes behind it reach past the mark.
// Padding run: the comment and cover blocks start past the mark; the first commit gathers the
// padding (more than one block can describe) and so rewrites, the second then fits in place.
const Case kCases[] = {
    {"Audio2_5GiBInPlace", 5 * kGiB / 2, true, 0, {{100, Write::kInPlace}}},
    {"Audio2_5GiBRewrite", 5 * kGiB / 2, false, 0, {{100, Write::kRewrite}}},
    {"Audio4_5GiBInPlace", 9 * kGiB / 2, true, 0, {{100, Write::kInPlace}}},
    {"Audio4_5GiBRewrite", 9 * kGiB / 2, false, 0, {{100, Write::kRewrite}}},
    {"CommentsPast2GiB", 0, false, 128, {{10, Write::kInPlace}, {8, Write::kInPlace}}},
    {"CommentsPast4GiB", 0, false, 256, {{10, Write::kInPlace}, {8, Write::kInPlace}}},
};

INSTANTIATE_TEST_SUITE_P(LargeFile, LargeFileTest, testing::ValuesIn(kCases), CaseName());

}  // namespace
