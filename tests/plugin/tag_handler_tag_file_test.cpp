// Every operation of ITagHandler that needs TagFile reaches the object's one TagFile,
// checked on real FLAC files through the module as a host drives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_probe.h"
#include "busy_object.h"
#include "com_test_support.h"
#include "core/tag_table.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tags_without_row.h"
#include "support/temp_dir.h"

namespace {

// The audio length handed to the fixture. The opened file reports a duration of 1000 for it, so
// durations are in milliseconds.
constexpr uint32_t OneSecond = 44100;

// A tagged one-second file: TITLE, ARTIST, TRACKNUMBER, padding, a front cover.
FlacFixture TaggedSong(const std::string& title) {
  // The tests below depend on these values: the artist, track number 7 and the 4 by 3 cover are
  // read back, and the absence of a genre is what the case RemovalOfAbsentTag needs.
  return FlacFixture()
      .Comments({"TITLE=" + title, "ARTIST=The Band", "TRACKNUMBER=7"})
      .Padding(512)
      .Picture(3, PngImage(4, 3))
      .Audio(OneSecond);
}

// Compares whole entries, field name and its case included, so "TITLE=Even" is not found in
// "TITLE=Evening".
bool Contains(const std::vector<std::string>& entries, const std::string& entry) {
  for (const std::string& e : entries) {
    if (e == entry) return true;
  }
  return false;
}

// Keeps the files of each test in a scratch folder of its own. The helpers return values, so they
// use EXPECT, as gtest's ASSERT macros work only in functions returning void; a caller must
// therefore check the handler it gets for null.
class TagHandlerTagFileTest : public PluginTest {
 protected:
  std::string WriteSong(const std::string& name, const std::string& title) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(TaggedSong(title).WriteTo(path));
    return path;
  }

  // A new object with the file `name` of the scratch folder opened; null, with the failure
  // recorded, when either step fails.
  ComPtr<ITagHandler> OpenedHandler(const std::string& name) {
    ComPtr<ITagHandler> handler = NewHandler();
    if (!handler) return nullptr;
    const TagResult opened = handler->OpenFile(dir.WidePath(name).c_str());
    EXPECT_EQ(opened, TagResultOk) << name;
    if (opened != TagResultOk) return nullptr;
    return handler;
  }

  // A failed read comes back as text such as "<result 8>", so one EXPECT_EQ can check either a
  // title or the code given in its place, and a surprise shows up in the failure message.
  std::string Title(ITagHandler& handler) {
    TagResult result = TagResultOk;
    const Utf16String text = ReadTextTag(handler, TagIdTitle, result);
    return result == TagResultOk ? Narrow(text) : "<result " + std::to_string(result) + ">";
  }

  TempDir dir;
};

uint32_t ReadUint32(ITagHandler& handler, TagId id, TagResult& result, TagValueKind& kind,
                    uint32_t& size) {
  // An unlikely start value, so that a call that writes nothing cannot pass for one that wrote 0.
  // The size goes in as the capacity of 4 bytes and comes out as the handler left it.
  uint32_t value = 0xDEADBEEF;
  size = sizeof(value);
  kind = 0;
  result = handler.GetTagValue(id, &kind, &value, &size);
  return value;
}

TEST_F(TagHandlerTagFileTest, TitleBeforeAnyOpenHasNoValue) {
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  TagValueKind kind = 0;
  // Starts at 64 so that the 0 expected below must come from the call: a tag without a value still
  // reports its kind and an empty size.
  uint32_t size = 64;
  EXPECT_EQ(handler->GetTagValue(TagIdTitle, &kind, nullptr, &size), TagResultNoValue);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(kind, TagValueKindText);
}

// Unlike a title, the duration has a value without any file: the result is Ok and four bytes
// holding 0 are written.
TEST_F(TagHandlerTagFileTest, DurationBeforeAnyOpenIsZero) {
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  TagResult result = TagResultFailed;
  TagValueKind kind = 0;
  uint32_t size = 0;
  const uint32_t value = ReadUint32(*handler, TagIdDuration, result, kind, size);
  EXPECT_EQ(result, TagResultOk);
  EXPECT_EQ(kind, TagValueKindInteger);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(value, 0u);
}

// Nothing was changed, so there is nothing to write and the lack of a file is no failure. The next
// test shows the opposite once a change is pending.
TEST_F(TagHandlerTagFileTest, CommitAndCloseBeforeAnyOpenSucceed) {
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->CommitTags(), TagResultOk);
  EXPECT_EQ(handler->CloseFile(), TagResultOk);
}

// Setting a tag touches only memory and so succeeds. The failed commit does not discard the
// change: the title still reads back, and CloseFile finds it pending and fails in turn.
TEST_F(TagHandlerTagFileTest, ChangeBeforeAnyOpenStaysInMemoryAndCloseReportsIt) {
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  EXPECT_EQ(WriteTextTag(*handler, TagIdTitle, "Nowhere"), TagResultOk);
  // Without a file the change cannot be written: commit and close both say so.
  EXPECT_EQ(handler->CommitTags(), TagResultFailed);
  EXPECT_EQ(Title(*handler), "Nowhere");
  EXPECT_EQ(handler->CloseFile(), TagResultFailed);
}

TEST_F(TagHandlerTagFileTest, OpenFileLoadsTagsDurationAndCover) {
  const std::string path = WriteSong("song.flac", "Morning");
  ComPtr<ITagHandler> handler = OpenedHandler("song.flac");
  ASSERT_TRUE(handler);
  EXPECT_EQ(Title(*handler), "Morning");

  TagResult result = TagResultFailed;
  TagValueKind kind = 0;
  uint32_t size = 0;
  EXPECT_EQ(ReadUint32(*handler, TagIdTrackNumber, result, kind, size), 7u);
  EXPECT_EQ(result, TagResultOk);
  EXPECT_EQ(ReadUint32(*handler, TagIdDuration, result, kind, size), 1000u);
  EXPECT_EQ(result, TagResultOk);

  // The cover's size first, then its bytes into a buffer of exactly that capacity.
  const Bytes cover = PngImage(4, 3);
  // With a null buffer the incoming size is not taken as a capacity: 1 byte could not hold the
  // cover, yet the call succeeds and replaces it with the full size.
  size = 1;
  ASSERT_EQ(handler->GetTagValue(TagIdCover, &kind, nullptr, &size), TagResultOk);
  ASSERT_EQ(size, cover.size());
  Bytes read(size, 0);
  ASSERT_EQ(handler->GetTagValue(TagIdCover, &kind, read.data(), &size), TagResultOk);
  EXPECT_EQ(read, cover);
}

TEST_F(TagHandlerTagFileTest, OpenFileAliasDoesWhatOpenFileDoes) {
  WriteSong("song.flac", "Alias");
  const Utf16String missing = dir.WidePath("missing.flac");
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  ASSERT_EQ(handler->OpenFileAlias(dir.WidePath("song.flac").c_str()), TagResultOk);
  EXPECT_EQ(Title(*handler), "Alias");
  // A missing file: the same result, reason and state through either operation.
  const TagResult direct = handler->OpenFile(missing.c_str());
  // Taken directly after the open, because reading the title is another call on the object and the
  // reason belongs to the last one.
  const TagReason directReason = CallReason(*handler);
  // The failed open does not leave the previous song readable: a result code comes back where
  // "Alias" was. The song is then opened again, so that the second failing open starts from the
  // same state as the first.
  EXPECT_EQ(Title(*handler), "<result 8>");
  ASSERT_EQ(handler->OpenFileAlias(dir.WidePath("song.flac").c_str()), TagResultOk);
  EXPECT_EQ(Title(*handler), "Alias");
  EXPECT_EQ(handler->OpenFileAlias(missing.c_str()), direct);
  EXPECT_EQ(CallReason(*handler), directReason);
  EXPECT_EQ(Title(*handler), "<result 8>");
}

TEST_F(TagHandlerTagFileTest, CommitTagsWritesTheChangeIntoTheFile) {
  const std::string path = WriteSong("song.flac", "Morning");
  {
    // The handler lives only in this block, so the file is examined after the object has let go of
    // it, and the reader further down has to load the title from disk.
    ComPtr<ITagHandler> handler = OpenedHandler("song.flac");
    ASSERT_TRUE(handler);
    ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, "Evening"), TagResultOk);
    EXPECT_EQ(handler->CommitTags(), TagResultOk);
  }
  const std::vector<std::string> entries = CommentEntries(ReadFileBytes(path));
  // The new title must replace the old one rather than stand beside it, and a field that was not
  // set must stay.
  EXPECT_TRUE(Contains(entries, "TITLE=Evening"));
  EXPECT_FALSE(Contains(entries, "TITLE=Morning"));
  EXPECT_TRUE(Contains(entries, "ARTIST=The Band"));
  // Writing tags may move the blocks around the audio, so the audio has to decode and match its
  // checksum afterwards.
  EXPECT_TRUE(DecodesWithMatchingMd5(path));

  ComPtr<ITagHandler> reader = OpenedHandler("song.flac");
  ASSERT_TRUE(reader);
  EXPECT_EQ(Title(*reader), "Evening");
}

// Brings in a reader that shares no code with the test helpers. The test is skipped where the tool
// cannot be run.
TEST_F(TagHandlerTagFileTest, CommittedChangeIsWhatMetaflacReads) {
  if (!RunTool("metaflac --version")) GTEST_SKIP() << "metaflac is not installed";
  const std::string path = WriteSong("song.flac", "Morning");
  ComPtr<ITagHandler> handler = OpenedHandler("song.flac");
  ASSERT_TRUE(handler);
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, "Nacht und Tag"), TagResultOk);
  ASSERT_EQ(handler->CommitTags(), TagResultOk);
  std::string shown;
  // The handler still has the file open, so the commit alone must make the change visible to
  // another process. The path is quoted because it may contain spaces.
  ASSERT_TRUE(RunTool("metaflac --show-tag=TITLE \"" + path + "\"", &shown));
  EXPECT_EQ(shown, "TITLE=Nacht und Tag\n");
}

// No CommitTags here: CloseFile writes the pending change itself. The tags stay in memory, so the
// title can be read after the file is closed.
TEST_F(TagHandlerTagFileTest, CloseFileWritesTheChangeAndKeepsTagsReadable) {
  const std::string path = WriteSong("song.flac", "Morning");
  ComPtr<ITagHandler> handler = OpenedHandler("song.flac");
  ASSERT_TRUE(handler);
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, "Closing"), TagResultOk);
  EXPECT_EQ(handler->CloseFile(), TagResultOk);
  EXPECT_TRUE(Contains(CommentEntries(ReadFileBytes(path)), "TITLE=Closing"));
  EXPECT_EQ(Title(*handler), "Closing");
}

// A close that fails keeps both the change and the link to the opened file, so it can be repeated.
// CloseFile fails with the name missing, fails again with another file at the name, and succeeds
// on the third call when the original is back.
TEST_F(TagHandlerTagFileTest, CommitAndCloseReportChangeThatCannotBeWritten) {
  const std::string path = WriteSong("song.flac", "Morning");
  ComPtr<ITagHandler> handler = OpenedHandler("song.flac");
  ASSERT_TRUE(handler);
  // Moved away and back, so that the file that returns is the one opened: a new file at the
  // name is another file, which no commit writes.
  const std::string away = path + ".away";
  ASSERT_EQ(std::rename(path.c_str(), away.c_str()), 0);
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, "Lost"), TagResultOk);
  EXPECT_EQ(handler->CommitTags(), TagResultFailed);
  EXPECT_EQ(handler->CloseFile(), TagResultFailed);
  // Another file at the name is not the one opened: it is left as it is.
  ASSERT_TRUE(TaggedSong("Other").WriteTo(path));
  const Bytes other = ReadFileBytes(path);
  EXPECT_EQ(handler->CloseFile(), TagResultFailed);
  EXPECT_EQ(ReadFileBytes(path), other);
  // The change is still pending: once the file itself is back, close writes it.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  // The other file had to be removed first, since renaming onto an existing name fails on Windows.
  ASSERT_EQ(std::rename(away.c_str(), path.c_str()), 0);
  EXPECT_EQ(handler->CloseFile(), TagResultOk);
  EXPECT_TRUE(Contains(CommentEntries(ReadFileBytes(path)), "TITLE=Lost"));
}

TEST_F(TagHandlerTagFileTest, UncommittedChangeIsDroppedWithTheLastRelease) {
  const std::string path = WriteSong("song.flac", "Morning");
  const Bytes before = ReadFileBytes(path);
  // Taken out of the ComPtr as a raw pointer, so that the test makes the final Release itself and
  // can check the count it returns. From here on nothing else frees the object.
  ITagHandler* handler = OpenedHandler("song.flac").release();
  ASSERT_NE(handler, nullptr);
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, "Never written"), TagResultOk);
  // The living object keeps the module in use. The change from S_FALSE to S_OK after the Release
  // shows that the object is really gone, and the unchanged bytes show that its destruction wrote
  // nothing.
  ASSERT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(handler->Release(), 0u);
  EXPECT_EQ(CanUnloadNow(), S_OK);
  EXPECT_EQ(ReadFileBytes(path), before);
}

// The second open replaces the file as well as the tags: the commit must go to second.flac, while
// first.flac stays the same byte for byte.
TEST_F(TagHandlerTagFileTest, SecondOpenLoadsTheOtherFileIntoTheSameObject) {
  const std::string first = WriteSong("first.flac", "First");
  const std::string second = WriteSong("second.flac", "Second");
  const Bytes firstBefore = ReadFileBytes(first);
  ComPtr<ITagHandler> handler = OpenedHandler("first.flac");
  ASSERT_TRUE(handler);
  ASSERT_EQ(handler->OpenFile(dir.WidePath("second.flac").c_str()), TagResultOk);
  EXPECT_EQ(Title(*handler), "Second");
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, "Second, changed"), TagResultOk);
  ASSERT_EQ(handler->CommitTags(), TagResultOk);
  EXPECT_TRUE(Contains(CommentEntries(ReadFileBytes(second)), "TITLE=Second, changed"));
  EXPECT_EQ(ReadFileBytes(first), firstBefore);
}

// The open of a comes last and its tags are changed after that, so a TagFile shared by both
// objects would show the changes when b is read. Dropping a first also proves that b does not
// depend on it.
TEST_F(TagHandlerTagFileTest, TwoObjectsHaveSeparateTagFiles) {
  WriteSong("a.flac", "Song A");
  WriteSong("b.flac", "Song B");
  ComPtr<ITagHandler> a = NewHandler();
  ComPtr<ITagHandler> b = NewHandler();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->OpenFile(dir.WidePath("b.flac").c_str()), TagResultOk);
  ASSERT_EQ(a->OpenFile(dir.WidePath("a.flac").c_str()), TagResultOk);
  ASSERT_EQ(WriteTextTag(*a, TagIdTitle, "Song A, changed"), TagResultOk);
  ASSERT_EQ(WriteTextTag(*a, TagIdArtist, std::string()), TagResultOk);
  a.reset();
  EXPECT_EQ(Title(*b), "Song B");
  TagResult result = TagResultFailed;
  EXPECT_EQ(Narrow(ReadTextTag(*b, TagIdArtist, result)), "The Band");
  EXPECT_EQ(result, TagResultOk);
}

// What TagFile answers reaches the host unchanged, whichever code it is.
struct ResultCase {
  const char* name;
  TagId id;
  TagValueKind kind;
  // When false, the call passes a null value of size 0, which asks for the tag to be removed.
  bool withValue;
  TagResult expected;
};

// Every case runs on a fresh TaggedSong. It has an artist but no genre, hence Ok for removing the
// one and NoValue for the other. A wrong kind is not answered alike everywhere: an integer for the
// title is WrongKind, while text for the track number is Unsupported.
const ResultCase setResultCases[] = {
    {"TextWritten", TagIdTitle, TagValueKindText, true, TagResultOk},
    {"TextAsInteger", TagIdTitle, TagValueKindInteger, true, TagResultWrongKind},
    {"IntegerAsText", TagIdTrackNumber, TagValueKindText, true, TagResultUnsupported},
    {"NoFieldName", 2, TagValueKindText, true, TagResultUnsupported},
    {"DurationNotWritable", TagIdDuration, TagValueKindInteger, true, TagResultNotHandled},
    {"RemovalOfPresentTag", TagIdArtist, TagValueKindText, false, TagResultOk},
    {"RemovalOfAbsentTag", TagIdGenre, TagValueKindText, false, TagResultNoValue},
};

class SetResultTest : public TagHandlerTagFileTest,
                      public testing::WithParamInterface<ResultCase> {};

TEST_P(SetResultTest, TagFileResultReachesTheHost) {
  const ResultCase& c = GetParam();
  WriteSong("song.flac", "Morning");
  ComPtr<ITagHandler> handler = OpenedHandler("song.flac");
  ASSERT_TRUE(handler);
  // Eight bytes that serve for either kind. On a little-endian machine the first number reads as
  // the units 0x0042 and 0x0041, the text "BA", followed by two zero units; as an integer it is
  // 0x00410042 with four spare bytes.
  const uint32_t value[2] = {0x00410042, 0};
  EXPECT_EQ(handler->SetTagValue(c.id, c.kind, c.withValue ? value : nullptr,
                                 c.withValue ? sizeof(value) : 0),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetResultTest, testing::ValuesIn(setResultCases), CaseName());

TEST_F(TagHandlerTagFileTest, ReadOfUnreadableTagLeavesHostArgumentsAlone) {
  WriteSong("song.flac", "Morning");
  ComPtr<ITagHandler> handler = OpenedHandler("song.flac");
  ASSERT_TRUE(handler);
  // SCOPED_TRACE adds the id to a failure message, as all three ids share the same checks.
  for (TagId id : {IdWithoutRow(), IdWithoutRow(kLastValueTag + 1), TagId(TagIdArtistAlias1)}) {
    SCOPED_TRACE(id);
    // The start values are distinctive, so any write by the call would show. NotHandled must leave
    // all three arguments alone, whereas NoValue sets the kind and a size of 0, as the title test
    // without a file shows.
    TagValueKind kind = 77;
    uint32_t buffer = 0x12345678;
    uint32_t size = sizeof(buffer);
    EXPECT_EQ(handler->GetTagValue(id, &kind, &buffer, &size), TagResultNotHandled);
    EXPECT_EQ(kind, 77u);
    EXPECT_EQ(buffer, 0x12345678u);
    EXPECT_EQ(size, sizeof(buffer));
  }
}

// Each operation that needs TagFile, run on a fresh object whose TagFile cannot be made.
struct TagFileOperationCase {
  const char* name;
  // A plain function pointer suffices because the lambdas in the table capture nothing. The path
  // is used only by the two open operations.
  TagResult (*run)(ITagHandler& handler, const Utf16Char* path);
};

// Each operation is chosen to give Ok on a fresh object once memory is available, which the second
// run in the test relies on: commit and close have nothing to write, the duration is 0 without a
// file, and a new title stays in memory.
const TagFileOperationCase tagFileOperationCases[] = {
    {"OpenFile", [](ITagHandler& h, const Utf16Char* path) { return h.OpenFile(path); }},
    {"OpenFileAlias", [](ITagHandler& h, const Utf16Char* path) { return h.OpenFileAlias(path); }},
    {"CommitTags", [](ITagHandler& h, const Utf16Char*) { return h.CommitTags(); }},
    {"CloseFile", [](ITagHandler& h, const Utf16Char*) { return h.CloseFile(); }},
    {"GetTagValue",
     [](ITagHandler& h, const Utf16Char*) {
       TagValueKind kind = 0;
       uint32_t size = 0;
       return h.GetTagValue(TagIdDuration, &kind, nullptr, &size);
     }},
    {"SetTagValue",
     [](ITagHandler& h, const Utf16Char*) {
       // One unit without a terminator: the length is given by the size, here 2 bytes.
       const Utf16Char text[] = {'X'};
       return h.SetTagValue(TagIdTitle, TagValueKindText, text, sizeof(text));
     }},
};

class TagFileAllocationTest : public TagHandlerTagFileTest,
                              public testing::WithParamInterface<TagFileOperationCase> {};

// The path and the handler are made before the refusal begins, so the first allocation that can be
// refused is one made by the operation itself.
TEST_P(TagFileAllocationTest, FailsWhenTagFileCannotBeMadeAndWorksOnceItCan) {
  WriteSong("song.flac", "Morning");
  const Utf16String path = dir.WidePath("song.flac");
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  // Starts as Ok, so the check for TagResultFailed cannot pass unless the operation really ran and
  // gave that answer.
  TagResult refused = TagResultOk;
  if (!RunWithFirstAllocationRefused([&] { refused = GetParam().run(*handler, path.c_str()); })) {
    GTEST_SKIP() << AllocationsNotVisible;
  }
  EXPECT_EQ(refused, TagResultFailed);
  // Nothing was kept from the failed attempt: the next call makes the TagFile and works.
  EXPECT_EQ(GetParam().run(*handler, path.c_str()), TagResultOk);
  // Opening the song must work after any of the operations. In the SetTagValue case the title "X"
  // is still pending, and the open replaces it with the title from the file.
  ASSERT_EQ(handler->OpenFile(path.c_str()), TagResultOk);
  EXPECT_EQ(Title(*handler), "Morning");
}

INSTANTIATE_TEST_SUITE_P(Operations, TagFileAllocationTest,
                         testing::ValuesIn(tagFileOperationCases), CaseName());

}  // namespace
