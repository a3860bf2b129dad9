// Loading a file into a TagFile: every block layout the fixtures can write, input that is
// not a readable native FLAC stream, duration arithmetic, names outside ASCII.
#include <gtest/gtest.h>

#include <FLAC++/metadata.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"
#include "tags/comment_store.h"

namespace {

namespace fs = std::filesystem;
// State that every failed load must leave: nothing loaded, path as given.
void ExpectNothingLoaded(const TagFile& file, const Utf16String& path) {
  // The path is expected even after a failed load: Open keeps what it was given, and a null path
  // is kept as an empty string.
  EXPECT_EQ(file.Path(), path);
  EXPECT_TRUE(file.Comments().Empty()) << file.Comments().Size() << " comments loaded";
  // A null pointer is what tells "no cover" from a front cover with no bytes, which has a set
  // pointer and size 0, so both fields are checked.
  EXPECT_EQ(file.Cover().coverData, nullptr);
  EXPECT_EQ(file.Cover().coverSize, 0u);
  EXPECT_EQ(file.DurationMs(), 0u);
}

// A file with something in every loaded field, opened first so a failed load must undo it.
void OpenWellFilledFile(TagFile& file, const TempDir& dir) {
  // ASSERT macros return from the function they stand in, which is why this helper is void. A
  // failure here ends the helper and is recorded against the test that called it.
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=Before", "ARTIST=Earlier"})
                  .Picture(3, PngImage(4, 4))
                  .Audio(44100)
                  .WriteTo(dir.File("filled.flac")));
  file.Open(dir.WidePath("filled.flac").c_str());
  ASSERT_EQ(file.Comments().Size(), 2u);
  ASSERT_TRUE(file.Cover().Held());
  // 44100 samples giving 1000 ms shows that the fixture writes a rate of 44100 Hz unless told
  // otherwise. The other durations expected in these tests rest on that rate.
  ASSERT_EQ(file.DurationMs(), 1000u);
}

// ---------------------------------------------------------------------------------------------
// Layouts that load.

enum class CoverState { None, EmptyBuffer, Bytes };

// One row of the layout table: the file to build and the state expected after opening it. The
// label also becomes part of the test's name, so it has to be unique and hold only letters, digits
// and underscores.
struct LayoutCase {
  const char* label;
  FlacFixture fixture;
  // Names stand here in upper case, the form in which the load keeps them.
  Store store;
  CoverState coverState;
  // Compared only when coverState is Bytes; the other two states are checked through the pointer
  // and the size.
  Bytes cover;
  // Samples times 1000 divided by the rate, cut to whole milliseconds: 4096 samples at 44100 Hz
  // are 92.88 ms and give 92.
  uint32_t durationMs;
  // metaflac can list the first comment block of this file as lines of text.
  bool oracleReadable;
};

// The three images differ in format and size, so a load that picks the wrong picture block shows
// up as different cover bytes.
const Bytes kPng = PngImage(8, 8);
const Bytes kJpeg = JpegImage(16, 9);
const Bytes kGif = GifImage(3, 2);

// Each row isolates one rule. Picture type 3 is the front cover and the first one counts, even
// when it is empty. Names are raised to upper case before they are compared, so "artist=A"
// followed by "ARTIST=B" leaves one entry with the value B. Comment blocks after the first are
// ignored. The two rows marked false at the end hold a NUL or illegal entries, which a
// line-by-line listing cannot carry faithfully.
std::vector<LayoutCase> LayoutCases() {
  using F = FlacFixture;
  const CoverState none = CoverState::None;
  const CoverState empty = CoverState::EmptyBuffer;
  const CoverState bytes = CoverState::Bytes;
  // The length is passed because a plain literal would end at the NUL: 6 bytes for "TITLE=", 2 for
  // "ab", 1 for the NUL and 2 for "cd" make 11. The load is expected to keep only "ab".
  const std::string nulValue("TITLE=ab\0cd", 11);
  // An APPLICATION block starts with a four-byte id, here "test", followed by free data.
  const Bytes application = {'t', 'e', 's', 't', 1, 2, 3, 4};
  // One two-byte and one four-byte UTF-8 sequence, so the value covers characters inside and
  // outside the BMP.
  const std::string note = "Caf\xC3\xA9 \xF0\x9F\x8E\xB5";
  // clang-format off
  return {
      {"CommentsPaddingAudio",
       F().Comments({"TITLE=Hello", "artist=Band"}).Padding(100).Audio(44100),
       {{"ARTIST", "Band"}, {"TITLE", "Hello"}}, none, {}, 1000, true},
      {"Id3v2Prefix", F().Id3v2(64).Comments({"TITLE=Hello"}).Padding(10).Audio(22050),
       {{"TITLE", "Hello"}}, none, {}, 500, true},
      {"LargeId3v2Prefix", F().Id3v2(70000).Comments({"ALBUM=Far"}).Picture(3, kPng).Audio(4096),
       {{"ALBUM", "Far"}}, bytes, kPng, 92, true},
      {"NoCommentBlock", F().Picture(3, kJpeg).Audio(22050),
       {}, bytes, kJpeg, 500, true},
      {"MetadataOnlyNoAudio", F().Comments({"GENRE=Quiet"}),
       {{"GENRE", "Quiet"}}, none, {}, 0, true},
      {"StreamInfoOnly", F(),
       {}, none, {}, 0, true},
      {"TwoCommentBlocksFirstCounts",
       F().Comments({"TITLE=first"}).Padding(10).Comments({"TITLE=second", "ALBUM=b"}),
       {{"TITLE", "first"}}, none, {}, 0, true},
      {"LaterEqualNameWins", F().Comments({"artist=A", "ARTIST=B"}),
       {{"ARTIST", "B"}}, none, {}, 0, true},
      {"LaterEqualNameWinsLowerLast", F().Comments({"ARTIST=B", "Artist=A"}),
       {{"ARTIST", "A"}}, none, {}, 0, true},
      {"OnlyAsciiLettersRaised", F().Comments({"Disc_2=1", "a.b-c{}z=v", "x y=w"}),
       {{"DISC_2", "1"}, {"A.B-C{}Z", "v"}, {"X Y", "w"}}, none, {}, 0, true},
      {"EmptyValueKeptEmptyNameDropped", F().Comments({"MOOD=", "=orphan", "DATE=2024"}),
       {{"MOOD", ""}, {"DATE", "2024"}}, none, {}, 0, true},
      {"ValueWithEqualsSigns", F().Comments({"TITLE=a=b=c"}),
       {{"TITLE", "a=b=c"}}, none, {}, 0, true},
      {"Utf8Value", F().Comments({"TITLE=" + note}),
       {{"TITLE", note}}, none, {}, 0, true},
      {"ValueCutAtNul", F().Comments({nulValue, "ALBUM=x"}),
       {{"TITLE", "ab"}, {"ALBUM", "x"}}, none, {}, 0, false},
      {"IllegalEntriesSkipped",
       F().Comments({"NOEQUALS", "BAD\x01NAME=x", "T~ILDE=y", "TITLE=\xFF\xFE", "GOOD=1", "lo=2"}),
       {{"GOOD", "1"}, {"LO", "2"}}, none, {}, 0, false},
      {"NoCommentsInBlock", F().Comments({}, ""),
       {}, none, {}, 0, true},
      {"FrontCoverAfterOtherType", F().Picture(4, kPng).Picture(3, kJpeg),
       {}, bytes, kJpeg, 0, true},
      {"FirstOfTwoFrontCovers", F().Picture(3, kGif).Picture(3, kPng),
       {}, bytes, kGif, 0, true},
      {"OnlyOtherPictureTypes", F().Picture(0, kPng).Picture(4, kJpeg).Picture(2, kGif),
       {}, none, {}, 0, true},
      {"EmptyFrontCover", F().Picture(3, {}),
       {}, empty, {}, 0, true},
      {"EmptyFrontCoverBeforeFullOne", F().Picture(3, {}).Picture(3, kPng),
       {}, empty, {}, 0, true},
      {"CoverIsRawDataWhateverTheMime",
       F().Picture(3, Pattern(300, 7), "application/x-what", "d", 1, 2, 3, 4),
       {}, bytes, Pattern(300, 7), 0, true},
      {"PaddingBetweenEveryBlock",
       F().Padding(10).Comments({"TITLE=t"}).Padding(20).Picture(3, kPng).Padding(30).Audio(8820),
       {{"TITLE", "t"}}, bytes, kPng, 200, true},
      {"PictureBeforeComments", F().Picture(3, kPng).Comments({"ALBUM=a"}).Audio(4410),
       {{"ALBUM", "a"}}, bytes, kPng, 100, true},
      {"ApplicationAndReservedBlocks",
       F().Block(2, application).Comments({"TITLE=t"}).Block(9, {1, 2, 3}).Picture(3, kGif),
       {{"TITLE", "t"}}, bytes, kGif, 0, true},
      {"EmptyPaddingBlock", F().Padding(0).Comments({"TITLE=t"}),
       {{"TITLE", "t"}}, none, {}, 0, true},
  };
  // clang-format on
}

class LoadLayout : public testing::TestWithParam<LayoutCase> {};

// Builds the row's file, opens it and compares every loaded field with the row. The bytes read
// before the open serve twice: to check the fixture itself and to show at the end that loading
// wrote nothing.
TEST_P(LoadLayout, LoadsCommentsCoverAndDuration) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("layout.flac");
  ASSERT_TRUE(c.fixture.WriteTo(path));
  const Bytes before = ReadFileBytes(path);
  // Stops here when the fixture is malformed, so that its error is not taken for one of the
  // loader.
  ASSERT_TRUE(ParseLayout(before).valid) << "fixture is not a FLAC layout";

  TagFile file;
  EXPECT_TRUE(file.Open(dir.WidePath("layout.flac").c_str()));

  EXPECT_EQ(file.Path(), dir.WidePath("layout.flac"));
  EXPECT_EQ(StoreOf(file), c.store);
  // None and EmptyBuffer both have size 0 and differ only in the pointer, so comparing bytes alone
  // could not tell them apart.
  switch (c.coverState) {
    case CoverState::None:
      EXPECT_EQ(file.Cover().coverData, nullptr);
      EXPECT_EQ(file.Cover().coverSize, 0u);
      break;
    case CoverState::EmptyBuffer:
      EXPECT_NE(file.Cover().coverData, nullptr);
      EXPECT_EQ(file.Cover().coverSize, 0u);
      break;
    case CoverState::Bytes:
      EXPECT_EQ(CoverOf(file), c.cover);
      break;
  }
  EXPECT_EQ(file.DurationMs(), c.durationMs);
  // Filling the fields from the file must not count as an edit, or a later commit would have
  // something to write.
  EXPECT_FALSE(file.Dirty());
  EXPECT_EQ(ReadFileBytes(path), before) << "loading changed the file";
}

// Second opinion from metaflac: its view of the first comment block, put through the load's
// naming rules, and its STREAMINFO numbers must give what the TagFile holds.
class LoadLayoutAgreesWithMetaflac : public testing::TestWithParam<LayoutCase> {};

// Rebuilds the expected store and duration from the tool's output instead of the table, so a
// mistake shared by the table and the loader can still be noticed.
TEST_P(LoadLayoutAgreesWithMetaflac, SameCommentsAndDuration) {
  if (!RunTool("metaflac --version")) GTEST_SKIP() << "metaflac is not installed";
  const LayoutCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("layout.flac");
  ASSERT_TRUE(c.fixture.WriteTo(path));
  std::string tags;
  std::string numbers;
  // The path is quoted because the shell would otherwise split it at a space; "-" sends the tags
  // to standard output, where RunTool collects them.
  ASSERT_TRUE(RunTool("metaflac --export-tags-to=- \"" + path + "\"", &tags));
  ASSERT_TRUE(
      RunTool("metaflac --show-sample-rate --show-total-samples \"" + path + "\"", &numbers));

  Store expected;
  std::istringstream lines(tags);
  // Each comment is taken to be one line, which holds only for the rows marked oracleReadable.
  for (std::string line; std::getline(lines, line);) {
    // Only the first equals sign separates name from value: "TITLE=a=b=c" splits into TITLE and
    // "a=b=c".
    const size_t equals = line.find('=');
    ASSERT_NE(equals, std::string::npos) << line;
    std::string name = line.substr(0, equals);
    UpperCaseFieldName(name);
    // Assigning by name lets a later equal name replace the earlier one, as the load does. An
    // entry such as "=orphan" has an empty name and is left out.
    if (!name.empty()) expected[name] = line.substr(equals + 1);
  }
  uint64_t rate = 0;
  uint64_t total = 0;
  // The numbers are read in the order in which the options were given: sample rate first, then
  // total samples.
  std::istringstream(numbers) >> rate >> total;

  TagFile file;
  file.Open(dir.WidePath("layout.flac").c_str());
  EXPECT_EQ(StoreOf(file), expected);
  // The check for rate 0 avoids a division by zero and matches the load, which reports 0 ms for
  // such a stream. The product is formed in 64 bits.
  EXPECT_EQ(file.DurationMs(), rate == 0 ? 0u : total * 1000 / rate);
}

std::string LayoutName(const testing::TestParamInfo<LayoutCase>& info) {
  return info.param.label;
}

// Keeps the rows whose comments metaflac can print as lines; the others are tested by LoadLayout
// alone.
std::vector<LayoutCase> OracleCases() {
  std::vector<LayoutCase> cases;
  for (const LayoutCase& c : LayoutCases()) {
    if (c.oracleReadable) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, LoadLayout, testing::ValuesIn(LayoutCases()), LayoutName);
INSTANTIATE_TEST_SUITE_P(Layouts, LoadLayoutAgreesWithMetaflac, testing::ValuesIn(OracleCases()),
                         LayoutName);

// ---------------------------------------------------------------------------------------------
// Input that is not a readable native FLAC stream loads as nothing.

enum class Input { Bytes, Missing, Directory };

struct BadInputCase {
  const char* label;
  Input input;
  // Written to disk only when input is Bytes; the missing file and the directory leave it empty.
  Bytes bytes;
};

// Takes the file by value, so the caller's copy stays whole and can be cut again elsewhere. The
// size must not exceed the file's, since resize would then append zeros instead of cutting.
Bytes Truncated(Bytes file, size_t size) {
  file.resize(size);
  return file;
}

// Offset of the body of block `index` (0 is STREAMINFO) in a file the fixture wrote.
size_t BlockBodyOffset(const Bytes& file, size_t index) {
  const FlacLayout layout = ParseLayout(file);
  // Skips what precedes the stream and the four-byte "fLaC" marker, which leaves the offset at the
  // header of block 0.
  size_t at = layout.prefixSize + 4;
  // Each block takes a four-byte header plus its body. Without a prefix, block 1 has its header at
  // 4 + 4 + 34 = 42, and the last addition below puts its body at 46. The index must be that of an
  // existing block.
  for (size_t i = 0; i < index; ++i) at += 4 + layout.blocks[i].length;
  return at + 4;
}

// Every row starts from a valid file or a short literal and breaks one thing. The cuts are placed
// by block offsets: 4 + 4 + 20 keeps the marker, the block header and 20 of the 34 bytes of
// STREAMINFO.
std::vector<BadInputCase> BadInputCases() {
  const Bytes withPicture =
      FlacFixture().Comments({"TITLE=t"}).Picture(3, Pattern(5000, 1)).Audio(4096).Build();
  const Bytes commentsOnly = FlacFixture().Comments({"TITLE=t", "ALBUM=a"}).Build();
  const Bytes wave = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Bytes garbagePrefix = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
  garbagePrefix.insert(garbagePrefix.end(), commentsOnly.begin(), commentsOnly.end());
  // A PICTURE whose MIME length runs past the end of its block.
  Bytes badPicture = FlacFixture().Picture(3, kPng).Build();
  // A PICTURE body opens with its four-byte type, and the big-endian MIME length follows. Its
  // first byte is the highest one, so 0x7F claims more than two billion bytes.
  const size_t mimeLength = BlockBodyOffset(badPicture, 1) + 4;
  badPicture[mimeLength] = 0x7F;
  // A comment whose length runs past the end of its block.
  Bytes badComment = commentsOnly;
  // Steps over the vendor length (4), a vendor string of 15 bytes and the comment count (4) to the
  // first comment's length. That length is little-endian, so its highest byte is the last one, at
  // + 3. If the fixture's default vendor string changes length, the 15 has to change with it.
  badComment[BlockBodyOffset(badComment, 1) + 4 + 15 + 4 + 3] = 0x40;
  // An ID3v2 tag that claims more bytes than the file has.
  Bytes longId3 = FlacFixture().Id3v2(16).Comments({"TITLE=t"}).Build();
  // Byte 6 is the highest of the four size bytes in an ID3v2 header, each of which carries seven
  // bits. With 0x7F there the tag claims at least 127 * 2^21 bytes, about 266 million.
  longId3[6] = 0x7F;
  return {
      {"MissingFile", Input::Missing, {}},
      {"Directory", Input::Directory, {}},
      {"EmptyFile", Input::Bytes, {}},
      {"WaveHeader", Input::Bytes, wave},
      {"TextFile", Input::Bytes, Bytes{'T', 'I', 'T', 'L', 'E', '=', 'x', '\n'}},
      {"MarkerOnly", Input::Bytes, Bytes{'f', 'L', 'a', 'C'}},
      {"MarkerAndPartialBlockHeader", Input::Bytes, Bytes{'f', 'L', 'a', 'C', 0x00, 0x00}},
      {"TruncatedInsideStreamInfo", Input::Bytes, Truncated(commentsOnly, 4 + 4 + 20)},
      {"TruncatedInsidePicture", Input::Bytes,
       Truncated(withPicture, BlockBodyOffset(withPicture, 2) + 2000)},
      {"TruncatedInsideComments", Input::Bytes,
       Truncated(commentsOnly, BlockBodyOffset(commentsOnly, 1) + 10)},
      {"GarbageBeforeMarker", Input::Bytes, garbagePrefix},
      {"PictureMimeLengthPastBlock", Input::Bytes, badPicture},
      {"CommentLengthPastBlock", Input::Bytes, badComment},
      {"Id3v2LongerThanFile", Input::Bytes, longId3},
  };
}

class LoadBadInput : public testing::TestWithParam<BadInputCase> {};

// Fills the TagFile from a good file first, so a field that a failed load forgot to clear would
// still show the old title, cover or duration.
TEST_P(LoadBadInput, LoadsNothingAndForgetsThePreviousFile) {
  const BadInputCase& c = GetParam();
  TempDir dir;
  TagFile file;
  OpenWellFilledFile(file, dir);
  const std::string path = dir.File("input.flac");
  if (c.input == Input::Bytes) {
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
  }
  if (c.input == Input::Directory) {
    ASSERT_TRUE(fs::create_directory(fs::u8path(path)));
  }

  // The open says it could not load the file, and why; after it no file is open.
  const bool loaded = file.Open(dir.WidePath("input.flac").c_str());
  // Rows for which one exact reason is required. The keys must match the labels in BadInputCases,
  // because a label not found here falls through to the looser check below.
  const std::map<std::string, TagReason> reasons = {
      {"MissingFile", TagReasonNotFound}, {"Directory", TagReasonNotAFile},
      {"EmptyFile", TagReasonNotFlac},    {"WaveHeader", TagReasonNotFlac},
      {"TextFile", TagReasonNotFlac},     {"GarbageBeforeMarker", TagReasonNotFlac},
  };
  const auto wanted = reasons.find(c.label);
  if (wanted != reasons.end()) {
    EXPECT_FALSE(loaded);
    EXPECT_EQ(file.LastFailure().reason, wanted->second);
  } else if (!loaded) {
    // For the damaged files either reason is accepted, and so is an open that succeeds. Whichever
    // it is, nothing may be loaded, which is checked further down for all rows.
    EXPECT_TRUE(file.LastFailure().reason == TagReasonNotFlac ||
                file.LastFailure().reason == TagReasonDamagedMetadata)
        << "reason " << file.LastFailure().reason;
  }
  // These calls come after the checks on Open's reason because they replace it: LastFailure then
  // reports that no file is open.
  if (!loaded) {
    uint32_t size = 0;
    EXPECT_EQ(file.GetTag(TagIdTitle, nullptr, nullptr, &size), TagResultNoValue);
    EXPECT_EQ(file.LastFailure().reason, TagReasonNoFileOpen);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.LastFailure().reason, TagReasonNoFileOpen);
  }

  // Runs whether or not the open reported success.
  ExpectNothingLoaded(file, dir.WidePath("input.flac"));
  if (c.input == Input::Bytes) {
    EXPECT_EQ(ReadFileBytes(path), c.bytes) << "file was changed";
  }
  if (c.input == Input::Missing) {
    EXPECT_FALSE(fs::exists(fs::u8path(path))) << "file created";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, LoadBadInput, testing::ValuesIn(BadInputCases()),
                         [](const testing::TestParamInfo<BadInputCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(LoadOggFlac, OggFlacStreamLoadsNothing) {
  const Bytes ogg = OggFlacFile(8192, {"TITLE=inside ogg", "ARTIST=ogg"});
  if (ogg.empty()) GTEST_SKIP() << "libFLAC was built without Ogg support";
  TempDir dir;
  const std::string path = dir.File("stream.oga");
  ASSERT_TRUE(WriteFileBytes(path, ogg));
  // The stream is a real Ogg FLAC file whose comments an Ogg-aware read does find.
  FLAC::Metadata::Chain control;
  // The second argument asks libFLAC to read the file as Ogg FLAC. If this control read failed, an
  // empty result from TagFile would prove nothing about Ogg.
  ASSERT_TRUE(control.read(path.c_str(), true));
  FLAC::Metadata::Iterator iterator;
  iterator.init(control);
  bool sawComments = false;
  // An initialised iterator already stands on the first block, so the body runs before next(),
  // which returns false after the last block.
  do {
    sawComments |= iterator.get_block_type() == FLAC__METADATA_TYPE_VORBIS_COMMENT;
  } while (iterator.next());
  ASSERT_TRUE(sawComments);

  TagFile file;
  OpenWellFilledFile(file, dir);
  EXPECT_FALSE(file.Open(dir.WidePath("stream.oga").c_str()));
  // An Ogg stream begins with its own page marker and not with "fLaC", so it is refused as not
  // FLAC although it holds FLAC audio.
  EXPECT_EQ(file.LastFailure().reason, TagReasonNotFlac);
  ExpectNothingLoaded(file, dir.WidePath("stream.oga"));
  EXPECT_EQ(ReadFileBytes(path), ogg);
}

TEST(LoadPath, NullPathLoadsNothingAndStoresEmptyPath) {
  TempDir dir;
  TagFile file;
  OpenWellFilledFile(file, dir);
  // Null is accepted as an argument and handled as a path that names no file; the stored path
  // becomes empty, replacing the earlier one.
  EXPECT_FALSE(file.Open(nullptr));
  EXPECT_EQ(file.LastFailure().reason, TagReasonNotFound);
  ExpectNothingLoaded(file, Utf16String());
}

TEST(LoadPath, UnpairedSurrogateIsStoredAsGivenAndOpensNothing) {
  if (kIsWindows) GTEST_SKIP() << "Windows names may hold unpaired surrogates";
  TempDir dir;
  TagFile file;
  OpenWellFilledFile(file, dir);
  // The path is that of a file that exists, plus one bad unit. A conversion that dropped the bad
  // unit would find filled.flac and load it, which this test would catch.
  Utf16String path = dir.WidePath("filled.flac");
  // 0xDC00 is a low surrogate and no high surrogate stands before it, so the path is not valid
  // UTF-16.
  path.push_back(static_cast<Utf16Char>(0xDC00));
  EXPECT_FALSE(file.Open(path.c_str()));
  EXPECT_EQ(file.LastFailure().reason, TagReasonNotFound);
  ExpectNothingLoaded(file, path);
}

TEST(LoadPath, NamesOutsideAsciiLoad) {
  const std::vector<std::string> names = {
      "caf\xC3\xA9.flac",               // é
      "\xE9\x9F\xB3\xE6\xA5\xBD.flac",  // CJK
      "\xF0\x9F\x8E\xB5 track.flac",    // U+1F3B5, outside the BMP
      "mixed \xC3\xA9 \xE9\x9F\xB3 \xF0\x9F\x8E\xB5.flac",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    // The title repeats the file name, so the same characters are checked as a path and as a
    // comment value.
    ASSERT_TRUE(FlacFixture()
                    .Comments({"TITLE=" + name})
                    .Picture(3, kGif)
                    .Audio(44100)
                    .WriteTo(dir.File(name)));
    TagFile file;
    EXPECT_TRUE(file.Open(dir.WidePath(name).c_str()));
    EXPECT_EQ(file.Path(), dir.WidePath(name));
    EXPECT_EQ(StoreOf(file), (Store{{"TITLE", name}}));
    EXPECT_EQ(CoverOf(file), kGif);
    EXPECT_EQ(file.DurationMs(), 1000u);
  }
}

// ---------------------------------------------------------------------------------------------
// Sizes at the limits of the format, and audio that a load must not touch.

TEST(LoadLarge, PictureFillingTheLargestBlock) {
  // The length field of a block header has 24 bits, so a body can have at most 16777215 bytes.
  constexpr size_t kLargestBody = (size_t{1} << 24) - 1;
  const std::string mime = "image/png";
  // A PICTURE body has eight four-byte fields, 32 bytes, besides its MIME type, description and
  // data. With a MIME type of 9 bytes and no description, 16777174 bytes remain for the data.
  const Bytes data = Pattern(kLargestBody - 32 - mime.size(), 3);
  TempDir dir;
  const std::string path = dir.File("big.flac");
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=big"})
                  .Picture(4, Pattern(1000, 9))
                  .Picture(3, data, mime)
                  .Audio(4096)
                  .WriteTo(path));
  const FlacLayout layout = ParseLayout(ReadFileBytes(path));
  ASSERT_TRUE(layout.valid);
  // Confirms the arithmetic above: the front cover is the last metadata block and fills its body
  // to the limit. The smaller picture of type 4 before it must be passed over.
  ASSERT_EQ(layout.blocks.back().length, kLargestBody) << Describe(layout.blocks);

  TagFile file;
  file.Open(dir.WidePath("big.flac").c_str());
  EXPECT_EQ(file.Cover().coverSize, data.size());
  EXPECT_TRUE(CoverOf(file) == data) << "cover bytes differ";
  EXPECT_EQ(StoreOf(file), (Store{{"TITLE", "big"}}));
  EXPECT_EQ(file.DurationMs(), 92u);
}

TEST(LoadLarge, LongAudioAfterTheMetadata) {
  constexpr uint32_t kSamples = 3000000;
  TempDir dir;
  const std::string path = dir.File("long.flac");
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=long", "TRACKNUMBER=3"})
                  .Padding(4096)
                  .Picture(3, kJpeg)
                  .Audio(kSamples)
                  .WriteTo(path));
  // Makes sure that the audio exceeds 4 MiB, so the case stays a large one if the encoder's output
  // shrinks.
  ASSERT_GT(AudioRegion(ReadFileBytes(path)).size(), size_t{4} << 20) << "audio too small";

  TagFile file;
  file.Open(dir.WidePath("long.flac").c_str());
  EXPECT_EQ(StoreOf(file), (Store{{"TITLE", "long"}, {"TRACKNUMBER", "3"}}));
  EXPECT_EQ(CoverOf(file), kJpeg);
  // 3000000 samples at 44100 Hz come to 68027 ms.
  EXPECT_EQ(file.DurationMs(), uint64_t{kSamples} * 1000 / 44100);
}

// ---------------------------------------------------------------------------------------------
// Duration from STREAMINFO.

struct DurationCase {
  const char* label;
  uint32_t sampleRate;
  uint64_t totalSamples;
  // The largest value this field can hold, 4294967295, is also the result expected for longer
  // streams.
  uint32_t durationMs;
};

class LoadDuration : public testing::TestWithParam<DurationCase> {};

// The file has a DURATION comment with an unrelated number, so a load that took the duration from
// the comments and not from STREAMINFO would fail.
TEST_P(LoadDuration, MillisecondsFromStreamInfo) {
  const DurationCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(FlacFixture()
                  .Comments({"DURATION=123456"})
                  .StreamInfoTiming(c.sampleRate, c.totalSamples)
                  .WriteTo(dir.File("timing.flac")));
  TagFile file;
  file.Open(dir.WidePath("timing.flac").c_str());
  // Several rows expect 0 ms, which is also what a failed load reports. The one loaded comment
  // shows that the 0 was computed.
  ASSERT_EQ(file.Comments().Size(), 1u) << "fixture did not load";
  EXPECT_EQ(file.DurationMs(), c.durationMs);
}

// STREAMINFO stores the sample total in 36 bits. Times 1000 this is about 6.9 * 10^13, which needs
// 64-bit arithmetic but fits it easily.
constexpr uint64_t kLargestTotal = (uint64_t{1} << 36) - 1;

// The rows cover truncation (1 * 1000 / 3 gives 333, and 44099 samples at 44100 Hz give 999), a
// rate of 0, an unknown total of 0, and the 32-bit limit. At 1000 Hz one sample is one
// millisecond, so totals around 2^32 test the clamp exactly: 4294967296 must give 4294967295 and
// not wrap to 0.
INSTANTIATE_TEST_SUITE_P(
    Timings, LoadDuration,
    testing::Values(DurationCase{"Rate8Total4", 8, 4, 500},
                    DurationCase{"Rate3Total1Truncates", 3, 1, 333},
                    DurationCase{"Rate44100OneSecond", 44100, 44100, 1000},
                    DurationCase{"Rate44100OneSampleShort", 44100, 44099, 999},
                    DurationCase{"TotalUnknown", 44100, 0, 0}, DurationCase{"RateZero", 0, 1000, 0},
                    DurationCase{"RateZeroTotalZero", 0, 0, 0},
                    DurationCase{"LargestRate", 0xFFFFF, 0xFFFFF, 1000},
                    DurationCase{"LargestTotalAt44100", 44100, kLargestTotal,
                                 static_cast<uint32_t>(kLargestTotal * 1000 / 44100)},
                    DurationCase{"JustBelow32Bits", 1000, 4294967294u, 4294967294u},
                    DurationCase{"Exactly32BitMax", 1000, 4294967295u, 4294967295u},
                    DurationCase{"BeyondSaturates", 1000, 4294967296u, 4294967295u},
                    DurationCase{"LargestTotalAtRate1Saturates", 1, kLargestTotal, 4294967295u}),
    [](const testing::TestParamInfo<DurationCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Repeated opens.

// The edits belonged to the first file: a commit after the second open must write nothing.
TEST(LoadAgain, SecondOpenReplacesEverythingAndStartsAFreshRecord) {
  // The first file has a cover, an extra comment and a longer duration than the second, so any
  // field left over from it is visible.
  TempDir dir;
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=A", "ALBUM=only in A"})
                  .Picture(3, kPng)
                  .Audio(44100)
                  .WriteTo(dir.File("a.flac")));
  ASSERT_TRUE(FlacFixture().Comments({"TITLE=B"}).Audio(22050).WriteTo(dir.File("b.flac")));
  TagFile file;
  file.Open(dir.WidePath("a.flac").c_str());
  ASSERT_EQ(PutText(file, TagIdTitle, "changed"), TagResultOk);
  // Confirms that there is a pending edit; without one, the check for a clean state after the
  // second open would show nothing.
  ASSERT_TRUE(file.Dirty());

  file.Open(dir.WidePath("b.flac").c_str());

  EXPECT_EQ(file.Path(), dir.WidePath("b.flac"));
  EXPECT_EQ(StoreOf(file), (Store{{"TITLE", "B"}}));
  EXPECT_EQ(file.Cover().coverData, nullptr);
  EXPECT_EQ(file.DurationMs(), 500u);
  EXPECT_FALSE(file.Dirty()) << "the first file's edit survived the second open";
  // Read before the commit, as the reference for it. A commit with no pending edits must return
  // true and leave the bytes alone.
  const Bytes b = ReadFileBytes(dir.File("b.flac"));
  EXPECT_TRUE(file.Commit());
  EXPECT_TRUE(ReadFileBytes(dir.File("b.flac")) == b);
}

TEST(LoadAgain, OpeningTheSameFileTwiceGivesTheSameState) {
  TempDir dir;
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=t", "artist=a", "ARTIST=b"})
                  .Picture(3, kGif)
                  .Audio(4410)
                  .WriteTo(dir.File("same.flac")));
  TagFile file;
  file.Open(dir.WidePath("same.flac").c_str());
  // Both are kept as separate values because the next open replaces what the TagFile holds.
  const Store first = StoreOf(file);
  const Bytes firstCover = CoverOf(file);
  file.Open(dir.WidePath("same.flac").c_str());
  EXPECT_EQ(StoreOf(file), first);
  EXPECT_EQ(CoverOf(file), firstCover);
  EXPECT_EQ(file.DurationMs(), 100u);
  EXPECT_FALSE(file.Dirty());
}

// A new object must match the state after a failed load, with an empty path.
TEST(LoadAgain, FreshTagFileHoldsNothing) {
  TagFile file;
  ExpectNothingLoaded(file, Utf16String());
  EXPECT_FALSE(file.Dirty());
}

// ---------------------------------------------------------------------------------------------
// No stream stays open after a load, on any path through it.

int OpenDescriptorCount() {
  // With an error code passed in, the iterator reports failures there and does not throw, so a
  // system without /proc ends up at the -1 below.
  std::error_code error;
  int count = 0;
  // Walking the directory takes a descriptor of its own, which is listed too. It adds the same one
  // to each count, so comparing two counts stays exact.
  for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
}

TEST(LoadStreams, EveryLoadClosesItsStream) {
  // A drive-less path is not absolute on Windows, where descriptors cannot be counted so.
  if (!fs::path("/proc/self/fd").is_absolute() || OpenDescriptorCount() < 0) {
    GTEST_SKIP() << "open descriptors cannot be counted on this system";
  }
  TempDir dir;
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=t"})
                  .Picture(3, kPng)
                  .Audio(4096)
                  .WriteTo(dir.File("good.flac")));
  ASSERT_TRUE(WriteFileBytes(dir.File("bad.flac"), Bytes{'f', 'L', 'a', 'C', 0}));
  // Without Ogg support in libFLAC the helper returns no bytes and this becomes an empty file,
  // which still takes a failing path through the load.
  ASSERT_TRUE(WriteFileBytes(dir.File("ogg.oga"), OggFlacFile(4096)));
  ASSERT_TRUE(fs::create_directory(fs::u8path(dir.File("folder"))));
  TagFile file;
  // The names take the load through success, a cut-off header, a foreign container, a directory
  // and a missing file, all on one TagFile.
  for (const char* name : {"good.flac", "bad.flac", "ogg.oga", "folder", "missing.flac"}) {
    SCOPED_TRACE(name);
    // Counted anew for each name, so a leaked stream is reported under the file that caused it.
    const int before = OpenDescriptorCount();
    file.Open(dir.WidePath(name).c_str());
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
}

}  // namespace
