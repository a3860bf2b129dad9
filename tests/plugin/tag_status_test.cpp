// ITagStatus as a host reads it after a call: QueryInterface on the object, GetLastFailure
// into a record of the host's size, GetLastFailureText with the size negotiation of a tag
// read, and GetCommitOutcome. One row per reason that the COM layer gives, plus the rows that
// carry a reason up from TagFile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "allocation_probe.h"
#include "busy_object.h"
#include "com_test_support.h"
#include "core/failure.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t OneSecond = 44100;
constexpr uint8_t Filler = 0xA5;

// A one-second file with a title and room in its padding, no MOOD and no cover.
FlacFixture TitledSong() {
  return FlacFixture()
      .Comments({"TITLE=Morning", "ARTIST=The Band"})
      .Padding(4096)
      .Audio(OneSecond);
}

ComPtr<ITagStatus> StatusOf(ITagHandler& handler) {
  void* out = nullptr;
  EXPECT_EQ(handler.QueryInterface(IidTagStatus, &out), S_OK);
  return ComPtr<ITagStatus>(static_cast<ITagStatus*>(out));
}

// The whole record, as a host that knows this version of it asks for it.
TagFailureRecord FullRecord(ITagStatus& status) {
  TagFailureRecord record;
  std::memset(&record, Filler, sizeof record);
  record.recordSize = sizeof record;
  EXPECT_EQ(status.GetLastFailure(&record), TagResultOk);
  return record;
}

// The text, asked for once without a buffer and once with one of the size given.
std::string FailureTextOf(ITagStatus& status) {
  uint32_t size = 0;
  EXPECT_EQ(status.GetLastFailureText(nullptr, &size), TagResultOk);
  EXPECT_EQ(size % sizeof(Utf16Char), 0u);
  Utf16String text(size / sizeof(Utf16Char), Utf16Char('?'));
  uint32_t capacity = size;
  EXPECT_EQ(status.GetLastFailureText(text.empty() ? nullptr : &text[0], &capacity), TagResultOk);
  EXPECT_EQ(capacity, size);
  return Narrow(text);
}

Failure AsFailure(const TagFailureRecord& record) {
  Failure failure;
  failure.reason = record.reason;
  failure.systemError = record.systemError;
  failure.block = record.block;
  failure.offset = record.offset;
  return failure;
}

class TagStatusTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    path = dir.File("song.flac");
    widePath = Utf16FromUtf8(path);
    ASSERT_TRUE(TitledSong().WriteTo(path));
    handler = NewHandler();
    ASSERT_TRUE(handler);
  }
  void TearDown() override {
    handler.reset();
    PluginTest::TearDown();
  }

 public:
  // The rows' calls reach the scratch folder and the song through these.
  TempDir dir;
  std::string path;

 protected:
  // The path is made before any probe watches: only the module's allocations may count.
  TagResult Open() { return handler->OpenFile(widePath.c_str()); }

  // An OpenFile that fails because its first allocation is refused; false when the probe
  // cannot see the module's allocations here.
  bool FailedOpen() {
    TagResult result = TagResultOk;
    if (!RunWithFirstAllocationRefused([&] { result = Open(); })) {
      // The open ran unrefused; nothing failed.
      return false;
    }
    EXPECT_EQ(result, TagResultFailed);
    return true;
  }

  Utf16String widePath;
  ComPtr<ITagHandler> handler;
};

// What a row does to an object that has the song open, or tried to: the call whose status the
// row reads, and its result.
struct ReasonCase {
  const char* name;
  TagResult (*call)(TagStatusTest& test, ITagHandler& handler);
  bool afterFailedOpen;  // the song's open had its first allocation refused
  TagResult expectedResult;
  TagReason expectedReason;
};

TagResult ReadMood(TagStatusTest&, ITagHandler& handler) {
  TagValueKind kind = 0;
  uint32_t size = 0;
  return handler.GetTagValue(TagIdMood, &kind, nullptr, &size);
}

TagResult ReadTitle(TagStatusTest&, ITagHandler& handler) {
  TagValueKind kind = 0;
  uint32_t size = 0;
  return handler.GetTagValue(TagIdTitle, &kind, nullptr, &size);
}

TagResult ReadTagTwo(TagStatusTest&, ITagHandler& handler) {
  TagValueKind kind = 0;
  uint32_t size = 0;
  return handler.GetTagValue(2, &kind, nullptr, &size);
}

TagResult WriteTitleAsInteger(TagStatusTest&, ITagHandler& handler) {
  const uint32_t value = 7;
  return handler.SetTagValue(TagIdTitle, TagValueKindInteger, &value, sizeof value);
}

TagResult WriteTitle(TagStatusTest&, ITagHandler& handler) {
  return WriteTextTag(handler, TagIdTitle, "Evening");
}

// A PNG's signature and the start of its header, cut off before its size.
TagResult WriteCutShortPng(TagStatusTest&, ITagHandler& handler) {
  const Bytes png = PngImage(4, 3);
  return handler.SetTagValue(TagIdCover, 0, png.data(), 12);
}

TagResult Commit(TagStatusTest&, ITagHandler& handler) {
  return handler.CommitTags();
}

TagResult Close(TagStatusTest&, ITagHandler& handler) {
  return handler.CloseFile();
}

// Another thread's OpenFile waits inside the object while this thread reads the title.
TagResult ReadTitleWhileBusy(TagStatusTest& test, ITagHandler& handler) {
  BusyObject busy(handler, test.path);
  if (!busy.WaitUntilBusy()) {
    ADD_FAILURE() << "the object never became busy";
    return TagResultOk;
  }
  const TagResult result = ReadTitle(test, handler);
  // The opener's own status is its open's, not the refusal's.
  EXPECT_EQ(busy.Finish(), TagResultOk);
  EXPECT_EQ(busy.OpenerReason(), TagReasonNone);
  return result;
}

TagResult OpenMissingFile(TagStatusTest& test, ITagHandler& handler) {
  return handler.OpenFile(test.dir.WidePath("missing.flac").c_str());
}

const ReasonCase reasonCases[] = {
    {"ObjectBusy", &ReadTitleWhileBusy, false, TagResultFailed, TagReasonObjectBusy},
    {"NoValue", &ReadMood, false, TagResultNoValue, TagReasonNoValue},
    {"NoSuchTag", &ReadTagTwo, false, TagResultNotHandled, TagReasonNoSuchTag},
    {"WrongKind", &WriteTitleAsInteger, false, TagResultWrongKind, TagReasonWrongKind},
    {"ValueNotAllowed", &WriteCutShortPng, false, TagResultUnsupported, TagReasonValueNotAllowed},
    {"NoFileOpenForRead", &ReadTitle, true, TagResultNoValue, TagReasonNoFileOpen},
    {"NoFileOpenForWrite", &WriteTitle, true, TagResultFailed, TagReasonNoFileOpen},
    {"NoFileOpenForCommit", &Commit, true, TagResultFailed, TagReasonNoFileOpen},
    {"NoFileOpenForClose", &Close, true, TagResultFailed, TagReasonNoFileOpen},
    // Carried up from TagFile::LastFailure(): needs a TagFile whose open of a
    // missing file fails (until that lands, the open answers 0 and this row fails).
    {"NotFoundFromTagFile", &OpenMissingFile, false, TagResultFailed, TagReasonNotFound},
};

class TagStatusReasonTest : public TagStatusTest, public testing::WithParamInterface<ReasonCase> {};

TEST_P(TagStatusReasonTest, ReasonReadsBackAsAHostReadsIt) {
  const ReasonCase& c = GetParam();
  if (c.afterFailedOpen) {
    if (!FailedOpen()) GTEST_SKIP() << AllocationsNotVisible;
  } else {
    ASSERT_EQ(Open(), TagResultOk);
  }
  ASSERT_EQ(c.call(*this, *handler), c.expectedResult);

  ComPtr<ITagStatus> status = StatusOf(*handler);
  ASSERT_TRUE(status);
  const TagFailureRecord record = FullRecord(*status);
  EXPECT_EQ(record.recordSize, sizeof record);
  EXPECT_EQ(record.reason, c.expectedReason);
  const std::string text = FailureTextOf(*status);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text, FailureText(AsFailure(record)));
  // Reading the status changes it no more than a second look does.
  EXPECT_EQ(FullRecord(*status).reason, c.expectedReason);
}

INSTANTIATE_TEST_SUITE_P(Reasons, TagStatusReasonTest, testing::ValuesIn(reasonCases), CaseName());

TEST_F(TagStatusTest, OpenWhoseAllocationIsRefusedSaysOutOfMemoryAndLoadsNothing) {
  if (!FailedOpen()) GTEST_SKIP() << AllocationsNotVisible;
  ComPtr<ITagStatus> status = StatusOf(*handler);
  ASSERT_TRUE(status);
  EXPECT_EQ(FullRecord(*status).reason, TagReasonOutOfMemory);
  EXPECT_EQ(FailureTextOf(*status), "out of memory");
  // What a host writes back after the failed open never reaches the file.
  const Bytes before = ReadFileBytes(path);
  EXPECT_EQ(WriteTextTag(*handler, TagIdTitle, ""), TagResultFailed);
  EXPECT_EQ(handler->CloseFile(), TagResultFailed);
  EXPECT_EQ(ReadFileBytes(path), before);
  // The next open that works ends it.
  ASSERT_EQ(Open(), TagResultOk);
  TagResult result = TagResultFailed;
  EXPECT_EQ(Narrow(ReadTextTag(*handler, TagIdTitle, result)), "Morning");
  EXPECT_EQ(FullRecord(*status).reason, TagReasonNone);
}

TEST_F(TagStatusTest, CallThatWorksLeavesNoReasonAndNoText) {
  ASSERT_EQ(Open(), TagResultOk);
  ASSERT_EQ(ReadMood(*this, *handler), TagResultNoValue);
  ComPtr<ITagStatus> status = StatusOf(*handler);
  ASSERT_TRUE(status);
  ASSERT_EQ(FullRecord(*status).reason, TagReasonNoValue);
  ASSERT_EQ(ReadTitle(*this, *handler), TagResultOk);
  const TagFailureRecord record = FullRecord(*status);
  EXPECT_EQ(record.reason, TagReasonNone);
  EXPECT_EQ(record.systemError, 0u);
  EXPECT_EQ(record.block, -1);
  EXPECT_EQ(record.offset, -1);
  uint32_t size = 99;
  EXPECT_EQ(status->GetLastFailureText(nullptr, &size), TagResultOk);
  EXPECT_EQ(size, 0u);
}

TEST_F(TagStatusTest, NothingHappenedYetReadsAsNoReason) {
  ComPtr<ITagStatus> status = StatusOf(*handler);
  ASSERT_TRUE(status);
  EXPECT_EQ(FullRecord(*status).reason, TagReasonNone);
  TagCommitOutcome outcome = TagCommitRewritten;
  EXPECT_EQ(status->GetCommitOutcome(&outcome), TagResultNoValue);
  EXPECT_EQ(outcome, TagCommitNothingToWrite);
}

// Record sizes a host may pass: the fields that lie wholly inside are written, nothing else.
struct RecordSizeCase {
  const char* name;
  uint32_t recordSize;
  TagResult expected;
  size_t filledUpTo;  // bytes of the record the plug-in may write
};

const RecordSizeCase recordSizeCases[] = {
    {"SizeOnly", 4, TagResultFailed, 0},
    {"SizeAndReason", 8, TagResultOk, 8},
    {"PartOfSystemError", 10, TagResultOk, 8},
    {"UpToSystemError", 12, TagResultOk, 12},
    {"UpToBlock", 16, TagResultOk, 16},
    {"PartOfOffset", 20, TagResultOk, 16},
    {"Whole", 24, TagResultOk, 24},
    {"LargerThanThisVersion", 40, TagResultOk, 24},
};

class RecordSizeTest : public TagStatusTest, public testing::WithParamInterface<RecordSizeCase> {};

TEST_P(RecordSizeTest, FillsOnlyWhatTheHostsRecordHolds) {
  const RecordSizeCase& c = GetParam();
  ASSERT_EQ(Open(), TagResultOk);
  ASSERT_EQ(ReadMood(*this, *handler), TagResultNoValue);
  ComPtr<ITagStatus> status = StatusOf(*handler);
  ASSERT_TRUE(status);

  // What the whole record says, laid out as bytes.
  TagFailureRecord whole = FullRecord(*status);
  ASSERT_EQ(whole.reason, TagReasonNoValue);
  uint8_t expected[48];
  std::memset(expected, Filler, sizeof expected);
  std::memcpy(expected, &whole, c.filledUpTo);
  std::memcpy(expected, &c.recordSize, sizeof c.recordSize);

  uint8_t memory[48];
  std::memset(memory, Filler, sizeof memory);
  std::memcpy(memory, &c.recordSize, sizeof c.recordSize);
  EXPECT_EQ(status->GetLastFailure(reinterpret_cast<TagFailureRecord*>(memory)), c.expected);
  for (size_t at = 0; at < sizeof memory; ++at) {
    EXPECT_EQ(memory[at], expected[at]) << "byte " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordSizeTest, testing::ValuesIn(recordSizeCases), CaseName());

TEST_F(TagStatusTest, NullArgumentsAreRefused) {
  ComPtr<ITagStatus> status = StatusOf(*handler);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->GetLastFailure(nullptr), TagResultFailed);
  Utf16Char buffer[4] = {};
  EXPECT_EQ(status->GetLastFailureText(buffer, nullptr), TagResultFailed);
  EXPECT_EQ(status->GetCommitOutcome(nullptr), TagResultFailed);
}

TEST_F(TagStatusTest, TextIsCopiedOnlyIntoABufferLargeEnough) {
  ASSERT_EQ(Open(), TagResultOk);
  ASSERT_EQ(ReadTagTwo(*this, *handler), TagResultNotHandled);
  ComPtr<ITagStatus> status = StatusOf(*handler);
  ASSERT_TRUE(status);
  const Utf16String expected = Utf16FromUtf8(FailureText(FailureOf(TagReasonNoSuchTag)));
  const uint32_t bytes = static_cast<uint32_t>(expected.size() * sizeof(Utf16Char));
  ASSERT_GT(bytes, 0u);

  // The size comes back whatever the capacity; the text only with room for all of it, and
  // never past its end.
  const uint32_t capacities[] = {0, bytes - 2, bytes, bytes + 6};
  for (uint32_t capacity : capacities) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    Utf16String buffer(expected.size() + 3, Utf16Char('#'));
    uint32_t size = capacity;
    ASSERT_EQ(status->GetLastFailureText(&buffer[0], &size), TagResultOk);
    EXPECT_EQ(size, bytes);
    const Utf16String untouched(buffer.size(), Utf16Char('#'));
    if (capacity >= bytes) {
      EXPECT_EQ(buffer.substr(0, expected.size()), expected);
      EXPECT_EQ(buffer.substr(expected.size()), untouched.substr(expected.size()));
    } else {
      EXPECT_EQ(buffer, untouched);
    }
  }
}

TEST_F(TagStatusTest, StatusBelongsToTheCallingThread) {
  ASSERT_EQ(Open(), TagResultOk);
  ASSERT_EQ(ReadMood(*this, *handler), TagResultNoValue);
  TagReason seenElsewhere = TagReasonUnexpected;
  TagReason ownElsewhere = TagReasonUnexpected;
  std::thread other([&] {
    seenElsewhere = CallReason(*handler);
    ReadTagTwo(*this, *handler);
    ownElsewhere = CallReason(*handler);
  });
  other.join();
  EXPECT_EQ(seenElsewhere, TagReasonNone);
  EXPECT_EQ(ownElsewhere, TagReasonNoSuchTag);
  // The other thread's call left this thread's status as it was.
  EXPECT_EQ(CallReason(*handler), TagReasonNoValue);
}

TEST_F(TagStatusTest, FirstCallOnANewThreadNeedsNoMemoryForItsStatus) {
  ASSERT_EQ(Open(), TagResultOk);
  TagResult result = TagResultFailed;
  TagReason reason = TagReasonUnexpected;
  int allocations = -1;
  // Where a thread's status would be made on its first use, a refused allocation there could
  // only end the process; the thread's first call must find it made.
  std::thread fresh([&] {
    AllocationProbe probe;
    probe.RefuseNext(1 << 20);
    TagValueKind kind = 0;
    uint32_t milliseconds = 0;
    uint32_t size = sizeof milliseconds;
    result = handler->GetTagValue(TagIdDuration, &kind, &milliseconds, &size);
    reason = CallReason(*handler);
    allocations = probe.Count();
  });
  fresh.join();
  EXPECT_EQ(result, TagResultOk);
  EXPECT_EQ(reason, TagReasonNone);
  EXPECT_EQ(allocations, 0);
}

TEST_F(TagStatusTest, StatusBelongsToTheObject) {
  ASSERT_EQ(Open(), TagResultOk);
  ASSERT_EQ(ReadMood(*this, *handler), TagResultNoValue);
  ComPtr<ITagHandler> other = NewHandler();
  ASSERT_TRUE(other);
  EXPECT_EQ(CallReason(*other), TagReasonNone);
  EXPECT_EQ(CallReason(*handler), TagReasonNoValue);
  // A thread keeps the status of the object it called last: a call on another object ends
  // what it kept for this one.
  ASSERT_EQ(ReadTagTwo(*this, *other), TagResultNotHandled);
  EXPECT_EQ(CallReason(*other), TagReasonNoSuchTag);
  EXPECT_EQ(CallReason(*handler), TagReasonNone);
}

TEST_F(TagStatusTest, ObjectsReleasedAndMadeAgainInheritNothing) {
  ASSERT_EQ(Open(), TagResultOk);
  ASSERT_EQ(ReadMood(*this, *handler), TagResultNoValue);
  handler.reset();
  // A new object may well take the old one's memory; its status is its own.
  handler = NewHandler();
  ASSERT_TRUE(handler);
  EXPECT_EQ(CallReason(*handler), TagReasonNone);
}

TEST_F(TagStatusTest, CommitOfNothingReportsNothingToWrite) {
  ASSERT_EQ(Open(), TagResultOk);
  ASSERT_EQ(handler->CommitTags(), TagResultOk);
  ComPtr<ITagStatus> status = StatusOf(*handler);
  ASSERT_TRUE(status);
  TagCommitOutcome outcome = TagCommitRewritten;
  EXPECT_EQ(status->GetCommitOutcome(&outcome), TagResultOk);
  EXPECT_EQ(outcome, TagCommitNothingToWrite);
  // Another thread has had no commit on this object.
  TagResult elsewhere = TagResultOk;
  std::thread other([&] { elsewhere = status->GetCommitOutcome(&outcome); });
  other.join();
  EXPECT_EQ(elsewhere, TagResultNoValue);
}

// What a commit did, from TagFile::LastCommitOutcome(): needs a TagFile that
// reports it (until that lands, every commit reads as NothingToWrite and these rows fail).
struct OutcomeCase {
  const char* name;
  size_t titleLength;
  TagCommitOutcome expected;
};

const OutcomeCase outcomeCases[] = {
    {"InPlaceFromTagFile", 40, TagCommitInPlace},
    {"RewrittenFromTagFile", 20000, TagCommitRewritten},
};

class CommitOutcomeTest : public TagStatusTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(CommitOutcomeTest, CommitSaysWhatItDid) {
  ASSERT_EQ(Open(), TagResultOk);
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, std::string(GetParam().titleLength, 'x')),
            TagResultOk);
  ASSERT_EQ(handler->CloseFile(), TagResultOk);
  ComPtr<ITagStatus> status = StatusOf(*handler);
  ASSERT_TRUE(status);
  TagCommitOutcome outcome = TagCommitNothingToWrite;
  EXPECT_EQ(status->GetCommitOutcome(&outcome), TagResultOk);
  EXPECT_EQ(outcome, GetParam().expected);
  EXPECT_TRUE(DecodesWithMatchingMd5(path));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CommitOutcomeTest, testing::ValuesIn(outcomeCases), CaseName());

}  // namespace
