// Every reason a host can be given, produced through the exports by what causes it and read
// back as a host reads it (ITagStatus on the same object, on the calling thread), a row per
// cause. Each row also checks what the failure must leave: the file as it was, nothing beside
// it, the edits still pending where the call keeps them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "allocation_probe.h"
#include "com_test_support.h"
#include "file_holders.h"
#include "file_permissions.h"
#include "reason_readback.h"
#include "support/fault_conditions.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSamples = 4096;
constexpr uint8_t kPictureType = 6;
// A block's length field has 24 bits: no comment block holds a value of this many bytes.
constexpr uint32_t kBeyondAnyBlock = uint32_t{1} << 24;
// Refusals of the N-th allocation stop long before this; reaching it means the loop never ends.
constexpr int kMostRefusals = 100000;
constexpr int kAppendAttempts = 20;

const char* const kTitle = "Something";
const char* const kNewTitle = "Something else";

// A tagged file; `padding` decides whether a title edit fits in place.
FlacFixture TaggedSong(uint32_t padding = 512) {
  return FlacFixture()
      .Comments({"ARTIST=Someone", std::string("TITLE=") + kTitle, "TRACKNUMBER=3"})
      .Padding(padding)
      .Picture(3, PngImage(4, 3))
      .Audio(kSamples);
}

// What an object that loaded TaggedSong() holds, as WhatWasLoaded() puts it.
std::string AsWritten() {
  return std::string("TITLE ") + kTitle + ", TRACKNUMBER 3, a cover of " +
         std::to_string(PngImage(4, 3).size()) + " bytes";
}

// Everything in a folder, by name; no link is followed and nothing is opened.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(fs::u8path(folder), error), end; !error && it != end;
       it.increment(error)) {
    names.insert(it->path().filename().u8string());
  }
  return names;
}

class FailureReasonTest;
using Produce = void (FailureReasonTest::*)();

struct ReasonCase {
  const char* name;
  TagReason reason;
  Produce produce;
};

void PrintTo(const ReasonCase& row, std::ostream* out) {
  *out << row.name;
}

class FailureReasonTest : public PluginTest, public testing::WithParamInterface<ReasonCase> {
 public:
  // Open of a path where nothing stands.
  void OpenMissingFile();
  // A commit after the file was deleted behind the open object's back.
  void CommitAfterTheFileWasDeleted();
  // Open of a file that nobody may read.
  void OpenFileNobodyMayRead();
  // A commit to a file that is read only.
  void CommitToReadOnlyFile();
  // A commit while another program holds the file with share mode 0 (Windows).
  void CommitWhileHeldWithShareModeZero();
  // Open while another writer holds the file's lock past the wait.
  void OpenWhileAnotherWriterHoldsTheLock();
  // A commit in place, and one that rewrites the file, on a full file system.
  void CommitInPlaceOnFullFileSystem();
  void CommitRewriteOnFullFileSystem();
  // Open of a text file.
  void OpenTextFile();
  // Open of a file whose second block, a picture, claims a MIME type longer than the block.
  void OpenFileWithDamagedSecondBlock();
  // Open of a path whose file name has 305 bytes, past the 255 that a name may have.
  void OpenNameOverTheLimit();
  // A commit with a folder, a file we did not write, or a link to one, at the journal's name.
  void CommitWithFolderAtJournalName();
  void CommitWithForeignFileAtJournalName();
  void CommitWithLinkAtJournalName();
  // A commit after another file was renamed over the opened path.
  void CommitAfterAnotherFileReplacedIt();
  // Commits while another program keeps appending to the file.
  void CommitWhileAnotherProgramAppends();
  // Opens with each allocation in turn refused.
  void OpenWithAnAllocationRefused();
  // A cover that starts like a PNG and is none, a title too large for any block, a
  // TRACKNUMBER of two bytes.
  void SetCoverThatOnlyStartsLikeAnImage();
  void SetTitleLargerThanAnyBlock();
  void SetTrackNumberOfTwoBytes();

 protected:
  std::string Song(const std::string& name, const FlacFixture& fixture = TaggedSong()) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(fixture.WriteTo(path)) << path;
    return path;
  }

  // A new object with `name` opened; null, the failure recorded, when either step fails.
  ComPtr<ITagHandler> Opened(const std::string& name) {
    ComPtr<ITagHandler> handler = NewHandler();
    if (!handler) return nullptr;
    const TagResult opened = handler->OpenFile(dir.WidePath(name).c_str());
    EXPECT_EQ(opened, TagResultOk) << "OpenFile(" << name << ")";
    EXPECT_TRUE(LastReasonIs(*handler, TagReasonNone)) << "after OpenFile(" << name << ")";
    if (opened != TagResultOk) return nullptr;
    return handler;
  }

  // The call failed with the row's reason, read right after it.
  void ExpectRowReason(TagResult result, TagResult expected, ITagHandler& handler,
                       const char* call) {
    EXPECT_EQ(result, expected) << call;
    EXPECT_TRUE(LastReasonIs(handler, GetParam().reason)) << "after " << call;
  }

  std::string Title(ITagHandler& handler) {
    TagResult result = TagResultOk;
    const Utf16String title = ReadTextTag(handler, TagIdTitle, result);
    return result == TagResultOk ? Narrow(title) : "<result " + std::to_string(result) + ">";
  }

  // The tags of TaggedSong() as the object holds them, in a line.
  std::string WhatWasLoaded(ITagHandler& handler) {
    TagValueKind kind = 0;
    uint32_t track = 0;
    uint32_t size = sizeof track;
    const TagResult trackResult = handler.GetTagValue(TagIdTrackNumber, &kind, &track, &size);
    // A capacity of 0 is answered as no cover: the size is asked with room for a byte.
    uint32_t coverSize = 1;
    const TagResult coverResult = handler.GetTagValue(TagIdCover, &kind, nullptr, &coverSize);
    return "TITLE " + Title(handler) + ", TRACKNUMBER " +
           (trackResult == TagResultOk ? std::to_string(track) : "<none>") + ", a cover of " +
           (coverResult == TagResultOk ? std::to_string(coverSize) : "<none>") + " bytes";
  }

  // The title as a new object reads it from the file.
  std::string TitleInFile(const std::string& name) {
    ComPtr<ITagHandler> reader = NewHandler();
    if (!reader) return "<no object>";
    if (reader->OpenFile(dir.WidePath(name).c_str()) != TagResultOk) return "<no open>";
    return Title(*reader);
  }

  void CommitOnFullFileSystem(const FlacFixture& fixture, bool growCover);
  enum class JournalObstacle { kFolder, kForeignFile, kLink };
  void CommitWithObstacleAtJournalName(JournalObstacle obstacle);

  TempDir dir;
  std::string skip;
};

void FailureReasonTest::OpenMissingFile() {
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  ExpectRowReason(handler->OpenFile(dir.WidePath("missing.flac").c_str()), TagResultFailed,
                  *handler, "OpenFile");
  EXPECT_TRUE(NamesIn(dir.Path()).empty()) << "a file appeared";
}

void FailureReasonTest::CommitAfterTheFileWasDeleted() {
  const std::string path = Song("song.flac");
  ComPtr<ITagHandler> handler = Opened("song.flac");
  ASSERT_TRUE(handler);
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, kNewTitle), TagResultOk);
  ASSERT_TRUE(fs::remove(fs::u8path(path)));
  ExpectRowReason(handler->CommitTags(), TagResultFailed, *handler, "CommitTags");
  // The edit stays pending in the object, and nothing is made at the path.
  EXPECT_EQ(Title(*handler), kNewTitle);
  handler.reset();
  EXPECT_TRUE(NamesIn(dir.Path()).empty()) << "a file appeared";
}

void FailureReasonTest::OpenFileNobodyMayRead() {
  const std::string path = Song("song.flac");
  const Bytes before = ReadFileBytes(path);
  ASSERT_TRUE(DenyAllAccess(path));
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  const bool bound = RunPermissionBound([&] {
    if (CanOpen(path, false)) {
      skip = "file permissions do not bind this process (root, or wine run by root)";
      return;
    }
    ExpectRowReason(handler->OpenFile(dir.WidePath("song.flac").c_str()), TagResultFailed, *handler,
                    "OpenFile");
  });
  if (!bound) skip = "no identity that file permissions bind";
  ASSERT_TRUE(AllowAllAccess(path));
  handler.reset();
  EXPECT_TRUE(ReadFileBytes(path) == before) << "the file changed";
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"song.flac"});
}

void FailureReasonTest::CommitToReadOnlyFile() {
  const std::string path = Song("song.flac");
  const Bytes before = ReadFileBytes(path);
  // The folder and the file are the bound identity's own: only the file's mode says no.
  ASSERT_TRUE(GiveToBoundIdentity(dir.Path()) && GiveToBoundIdentity(path));
  ASSERT_TRUE(MakeReadOnly(path));
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  const bool bound = RunPermissionBound([&] {
    if (CanOpen(path, true)) {
      skip = "a read-only file stays writable to this process (root, or wine run by root)";
      return;
    }
    ASSERT_EQ(handler->OpenFile(dir.WidePath("song.flac").c_str()), TagResultOk);
    ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, kNewTitle), TagResultOk);
    ExpectRowReason(handler->CommitTags(), TagResultFailed, *handler, "CommitTags");
    handler.reset();
  });
  if (!bound) skip = "no identity that file permissions bind";
  handler.reset();
  ASSERT_TRUE(MakeWritable(path));
  EXPECT_TRUE(ReadFileBytes(path) == before) << "the file changed";
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"song.flac"}) << "something was left";
}

void FailureReasonTest::CommitWhileHeldWithShareModeZero() {
  if (!kIsWindows) {
    skip = "share modes are a Windows matter";
    return;
  }
  const std::string path = Song("song.flac");
  const Bytes before = ReadFileBytes(path);
  ComPtr<ITagHandler> handler = Opened("song.flac");
  ASSERT_TRUE(handler);
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, kNewTitle), TagResultOk);
  {
    ShareModeHolder holder(path);
    ASSERT_TRUE(holder.Held());
    ExpectRowReason(handler->CommitTags(), TagResultFailed, *handler, "CommitTags");
  }
  EXPECT_TRUE(ReadFileBytes(path) == before) << "the file changed while it was held";
  // The edit stayed pending: once the holder let go, the close writes it.
  EXPECT_EQ(handler->CloseFile(), TagResultOk);
  handler.reset();
  EXPECT_EQ(TitleInFile("song.flac"), kNewTitle);
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"song.flac"}) << "something was left";
}

void FailureReasonTest::OpenWhileAnotherWriterHoldsTheLock() {
  const std::string path = Song("song.flac");
  const Bytes before = ReadFileBytes(path);
  WriterLockHolder holder(path);
  ASSERT_TRUE(holder.Held()) << "cannot take the writer's lock";
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  ExpectRowReason(handler->OpenFile(dir.WidePath("song.flac").c_str()), TagResultFailed, *handler,
                  "OpenFile");
  holder.Release();
  handler.reset();
  EXPECT_TRUE(ReadFileBytes(path) == before) << "the file changed";
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"song.flac"}) << "something was left";
}

// In a child process of its own, which mounts a small file system for itself, opens a file
// there, fills the rest and commits. The child reports back in words.
void FailureReasonTest::CommitOnFullFileSystem(const FlacFixture& fixture, bool growCover) {
  const std::string folder = dir.File("small");
  std::error_code error;
  ASSERT_TRUE(fs::create_directory(fs::u8path(folder), error));
  const std::string verdict = RunInChild([&]() -> std::string {
    const std::string mounted = MountSmallFileSystem(folder, size_t{1} << 20);
    if (!mounted.empty()) return mounted;
    const std::string path = folder + "/song.flac";
    if (!fixture.WriteTo(path)) return "cannot write the file";
    ComPtr<ITagHandler> handler = NewHandler();
    if (!handler) return "no object";
    if (handler->OpenFile(Utf16FromUtf8(path).c_str()) != TagResultOk) return "OpenFile failed";
    const Bytes cover = PngImage(64, 64);
    Bytes bigCover = cover;
    const Bytes tail = Pattern(60000, 0x33);
    bigCover.insert(bigCover.end(), tail.begin(), tail.end());
    const TagResult set =
        growCover ? handler->SetTagValue(TagIdCover, TagValueKindInteger, bigCover.data(),
                                         static_cast<uint32_t>(bigCover.size()))
                  : WriteTextTag(*handler, TagIdTitle, kNewTitle);
    if (set != TagResultOk) return "SetTagValue gave " + std::to_string(set);
    if (!FillFileSystem(folder + "/filler")) return "skip: cannot fill the small file system";
    const Bytes before = ReadFileBytes(path);
    const TagResult committed = handler->CommitTags();
    if (committed != TagResultFailed) return "CommitTags gave " + std::to_string(committed);
    const std::string mismatch = ReasonMismatch(ReadLastReason(*handler), TagReasonNoSpace);
    if (!mismatch.empty()) return "after CommitTags: " + mismatch;
    handler.reset();
    if (ReadFileBytes(path) != before) return "the file changed";
    const std::set<std::string> names = NamesIn(folder);
    if (names != std::set<std::string>{"filler", "song.flac"}) {
      std::string left;
      for (const std::string& name : names) left += " " + name;
      return "the folder holds:" + left;
    }
    return "";
  });
  if (IsSkipVerdict(verdict)) {
    skip = verdict.substr(6);
    return;
  }
  EXPECT_EQ(verdict, "");
}

void FailureReasonTest::CommitInPlaceOnFullFileSystem() {
  CommitOnFullFileSystem(TaggedSong(4096), false);
}

void FailureReasonTest::CommitRewriteOnFullFileSystem() {
  CommitOnFullFileSystem(TaggedSong(64), true);
}

void FailureReasonTest::OpenTextFile() {
  const std::string path = dir.File("song.flac");
  const std::string text = "ARTIST=Someone\nTITLE=Something\n";
  ASSERT_TRUE(WriteFileBytes(path, Bytes(text.begin(), text.end())));
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  ExpectRowReason(handler->OpenFile(dir.WidePath("song.flac").c_str()), TagResultFailed, *handler,
                  "OpenFile");
}

void FailureReasonTest::OpenFileWithDamagedSecondBlock() {
  // Picture type, then a MIME length of 500 where the block has 9 bytes of MIME type.
  Bytes picture = {0, 0, 0, 3, 0, 0, 0x01, 0xF4};
  const std::string mime = "image/png";
  picture.insert(picture.end(), mime.begin(), mime.end());
  const Bytes file = FlacFixture()
                         .Block(kPictureType, picture)
                         .Comments({"ARTIST=Someone"})
                         .Padding(64)
                         .Audio(kSamples)
                         .Build();
  // "fLaC", STREAMINFO's header and 34 bytes, then the picture block.
  const int64_t blockStart = 4 + 4 + 34;
  const int64_t blockEnd = blockStart + 4 + static_cast<int64_t>(picture.size());
  ASSERT_TRUE(WriteFileBytes(dir.File("song.flac"), file));
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  ExpectRowReason(handler->OpenFile(dir.WidePath("song.flac").c_str()), TagResultFailed, *handler,
                  "OpenFile");
  // Which block and which byte, as the record gives them with the reason.
  const ReadReason read = ReadLastReason(*handler);
  if (ReasonMismatch(read, TagReasonDamagedMetadata).empty()) {
    EXPECT_EQ(read.record.block, 1) << "the damaged block is the second";
    EXPECT_GE(read.record.offset, blockStart) << "the bad byte lies in the second block";
    EXPECT_LT(read.record.offset, blockEnd) << "the bad byte lies in the second block";
  }
  EXPECT_TRUE(ReadFileBytes(dir.File("song.flac")) == file) << "the file changed";
}

void FailureReasonTest::OpenNameOverTheLimit() {
  const std::string name = std::string(300, 'n') + ".flac";
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  ExpectRowReason(handler->OpenFile(dir.WidePath(name).c_str()), TagResultFailed, *handler,
                  "OpenFile");
  EXPECT_TRUE(NamesIn(dir.Path()).empty()) << "a file appeared";
}

// The obstacle stands at "<the file's canonical path>.metadata_edit" before the open: reads
// still work, the commit is refused, and the obstacle and what it leads to stay as they were.
void FailureReasonTest::CommitWithObstacleAtJournalName(JournalObstacle obstacle) {
  if (obstacle == JournalObstacle::kLink && kIsWindows) {
    skip = "symbolic links need a privilege on Windows";
    return;
  }
  const std::string path = Song("song.flac");
  const Bytes before = ReadFileBytes(path);
  const fs::path journal =
      fs::u8path(fs::canonical(fs::u8path(path)).u8string() + ".metadata_edit");
  const std::string text = "notes of another program\n";
  const Bytes foreign(text.begin(), text.end());
  // What the obstacle holds or leads to: a file inside the folder, the file itself, the
  // link's target.
  fs::path held = journal;
  switch (obstacle) {
    case JournalObstacle::kFolder:
      ASSERT_TRUE(fs::create_directory(journal));
      held = journal / "inside";
      break;
    case JournalObstacle::kForeignFile:
      break;
    case JournalObstacle::kLink:
      held = fs::u8path(dir.File("elsewhere.txt"));
      fs::create_symlink(held, journal);
      break;
  }
  ASSERT_TRUE(WriteFileBytes(held.u8string(), foreign));
  ComPtr<ITagHandler> handler = Opened("song.flac");
  ASSERT_TRUE(handler);
  EXPECT_EQ(Title(*handler), kTitle);
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, kNewTitle), TagResultOk);
  ExpectRowReason(handler->CommitTags(), TagResultFailed, *handler, "CommitTags");
  handler.reset();
  EXPECT_TRUE(ReadFileBytes(path) == before) << "the file changed";
  const fs::file_status status = fs::symlink_status(journal);
  switch (obstacle) {
    case JournalObstacle::kFolder:
      EXPECT_TRUE(fs::is_directory(status)) << "the folder went";
      break;
    case JournalObstacle::kForeignFile:
      EXPECT_TRUE(fs::is_regular_file(status)) << "the file went";
      break;
    case JournalObstacle::kLink:
      EXPECT_TRUE(fs::is_symlink(status)) << "the link went";
      break;
  }
  EXPECT_TRUE(ReadFileBytes(held.u8string()) == foreign)
      << "what another program put there changed or went";
}

void FailureReasonTest::CommitWithFolderAtJournalName() {
  CommitWithObstacleAtJournalName(JournalObstacle::kFolder);
}

void FailureReasonTest::CommitWithForeignFileAtJournalName() {
  CommitWithObstacleAtJournalName(JournalObstacle::kForeignFile);
}

void FailureReasonTest::CommitWithLinkAtJournalName() {
  CommitWithObstacleAtJournalName(JournalObstacle::kLink);
}

void FailureReasonTest::CommitAfterAnotherFileReplacedIt() {
  Song("song.flac");
  const std::string other =
      Song("other.flac", FlacFixture().Comments({"TITLE=Other"}).Padding(512).Audio(kSamples));
  const Bytes otherBytes = ReadFileBytes(other);
  ComPtr<ITagHandler> handler = Opened("song.flac");
  ASSERT_TRUE(handler);
  ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, kNewTitle), TagResultOk);
  fs::rename(fs::u8path(other), fs::u8path(dir.File("song.flac")));
  ExpectRowReason(handler->CommitTags(), TagResultFailed, *handler, "CommitTags");
  handler.reset();
  EXPECT_TRUE(ReadFileBytes(dir.File("song.flac")) == otherBytes)
      << "the file now at the path changed";
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"song.flac"}) << "something was left";
}

// A commit in place while the appends go on. Whenever it fails, the reason is
// StillBeingWritten and the file holds its old bytes and every append; whenever it succeeds,
// the new title and every append. Stops at the first refusal.
void FailureReasonTest::CommitWhileAnotherProgramAppends() {
  const FlacFixture fixture = TaggedSong(4096);
  const Bytes original = fixture.Build();
  const Bytes audio = AudioRegion(original);
  const std::string path = dir.File("song.flac");
  int refused = 0;
  for (int attempt = 0; attempt < kAppendAttempts && refused == 0; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ASSERT_TRUE(WriteFileBytes(path, original));
    ComPtr<ITagHandler> handler = Opened("song.flac");
    ASSERT_TRUE(handler);
    ASSERT_EQ(WriteTextTag(*handler, TagIdTitle, kNewTitle), TagResultOk);
    FileAppender appender(path);
    ASSERT_TRUE(appender.Started()) << "cannot append to the file";
    appender.WaitForFirstChunk();
    const TagResult committed = handler->CommitTags();
    const ReadReason read = ReadLastReason(*handler);
    bool clean = false;
    const uint64_t chunks = appender.Stop(clean);
    ASSERT_TRUE(clean) << "an append failed";
    handler.reset();
    Bytes appended;
    for (uint64_t i = 0; i < chunks; ++i) {
      const std::string chunk = FileAppender::PatternChunk(i);
      appended.insert(appended.end(), chunk.begin(), chunk.end());
    }
    const Bytes now = ReadFileBytes(path);
    EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"song.flac"}) << "something was left";
    if (committed == TagResultOk) {
      Bytes expectedTail = audio;
      expectedTail.insert(expectedTail.end(), appended.begin(), appended.end());
      EXPECT_TRUE(ParseLayout(now).valid) << "the committed file does not parse";
      EXPECT_TRUE(AudioRegion(now) == expectedTail) << "audio or appended bytes were lost";
      EXPECT_EQ(TitleInFile("song.flac"), kNewTitle);
      continue;
    }
    ++refused;
    EXPECT_EQ(committed, TagResultFailed) << "CommitTags";
    EXPECT_EQ(ReasonMismatch(read, TagReasonStillBeingWritten), "") << "after CommitTags";
    Bytes expected = original;
    expected.insert(expected.end(), appended.begin(), appended.end());
    EXPECT_TRUE(now == expected) << "the refused commit changed the file";
  }
  EXPECT_GT(refused, 0) << "no commit of " << kAppendAttempts
                        << " noticed that the file grew while it ran";
}

void FailureReasonTest::OpenWithAnAllocationRefused() {
  Song("song.flac");
  const Utf16String path = dir.WidePath("song.flac");
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  AllocationProbe probe;
  probe.Pause();
  int produced = 0;
  std::string faults;
  int n = 1;
  for (; n <= kMostRefusals; ++n) {
    const int refusedBefore = probe.Refused();
    probe.RefuseNumber(probe.Count() + n);
    const TagResult opened = probe.Watched([&] { return handler->OpenFile(path.c_str()); });
    if (probe.Refused() == refusedBefore) {
      EXPECT_EQ(opened, TagResultOk) << "the open that nothing refused";
      break;
    }
    if (opened == TagResultFailed) {
      const std::string mismatch = ReasonMismatch(ReadLastReason(*handler), TagReasonOutOfMemory);
      if (mismatch.empty()) ++produced;
      if (!mismatch.empty()) faults += "\n  allocation " + std::to_string(n) + ": " + mismatch;
    } else if (opened != TagResultOk) {
      faults += "\n  allocation " + std::to_string(n) + ": OpenFile gave " + std::to_string(opened);
    } else if (const std::string loaded = WhatWasLoaded(*handler); loaded != AsWritten()) {
      // An open that survived the refusal must have loaded the file all the same.
      faults += "\n  allocation " + std::to_string(n) + ": OpenFile gave 0 and loaded " + loaded;
    }
  }
  if (n == 1) {
    skip = AllocationsNotVisible;
    return;
  }
  EXPECT_LE(n, kMostRefusals) << "an open never ran without a refusal";
  EXPECT_TRUE(faults.empty()) << faults;
  EXPECT_GT(produced, 0) << "no refused allocation failed the open";
  // Kept visible in the log: how far the loop went.
  std::printf("opens ran with each of the first %d allocations refused\n", n - 1);
}

void FailureReasonTest::SetCoverThatOnlyStartsLikeAnImage() {
  const std::string path = Song("song.flac");
  const Bytes before = ReadFileBytes(path);
  ComPtr<ITagHandler> handler = Opened("song.flac");
  ASSERT_TRUE(handler);
  // A PNG's signature and the start of its header, cut off before the image's size: bytes of
  // no known format are an opaque cover, but these claim a format they do not hold.
  const Bytes png = PngImage(4, 3);
  const Bytes noImage(png.begin(), png.begin() + 16);
  ExpectRowReason(handler->SetTagValue(TagIdCover, TagValueKindInteger, noImage.data(),
                                       static_cast<uint32_t>(noImage.size())),
                  TagResultUnsupported, *handler, "SetTagValue(cover)");
  EXPECT_EQ(handler->CloseFile(), TagResultOk);
  handler.reset();
  EXPECT_TRUE(ReadFileBytes(path) == before) << "the refused cover reached the file";
}

void FailureReasonTest::SetTitleLargerThanAnyBlock() {
  const std::string path = Song("song.flac");
  const Bytes before = ReadFileBytes(path);
  ComPtr<ITagHandler> handler = Opened("song.flac");
  ASSERT_TRUE(handler);
  const Utf16String title(kBeyondAnyBlock / sizeof(Utf16Char), Utf16Char('t'));
  ExpectRowReason(handler->SetTagValue(TagIdTitle, TagValueKindText, title.data(), kBeyondAnyBlock),
                  TagResultUnsupported, *handler, "SetTagValue(TITLE)");
  EXPECT_EQ(Title(*handler), kTitle);
  EXPECT_EQ(handler->CloseFile(), TagResultOk);
  handler.reset();
  EXPECT_TRUE(ReadFileBytes(path) == before) << "the refused title reached the file";
}

// The reason is ValueNotAllowed or WrongKind, whose header line names a wrong size too.
void FailureReasonTest::SetTrackNumberOfTwoBytes() {
  const std::string path = Song("song.flac");
  const Bytes before = ReadFileBytes(path);
  ComPtr<ITagHandler> handler = Opened("song.flac");
  ASSERT_TRUE(handler);
  const uint8_t twoBytes[] = {12, 0};
  EXPECT_EQ(handler->SetTagValue(TagIdTrackNumber, TagValueKindInteger, twoBytes, 2),
            TagResultUnsupported);
  const ReadReason read = ReadLastReason(*handler);
  const std::string notAllowed = ReasonMismatch(read, TagReasonValueNotAllowed);
  EXPECT_TRUE(notAllowed.empty() || ReasonMismatch(read, TagReasonWrongKind).empty()) << notAllowed;
  EXPECT_EQ(handler->CloseFile(), TagResultOk);
  handler.reset();
  EXPECT_TRUE(ReadFileBytes(path) == before) << "the refused number reached the file";
}

const ReasonCase kReasons[] = {
    {"NotFoundOnOpen", TagReasonNotFound, &FailureReasonTest::OpenMissingFile},
    {"NotFoundOnCommit", TagReasonNotFound, &FailureReasonTest::CommitAfterTheFileWasDeleted},
    {"AccessDenied", TagReasonAccessDenied, &FailureReasonTest::OpenFileNobodyMayRead},
    {"ReadOnly", TagReasonReadOnly, &FailureReasonTest::CommitToReadOnlyFile},
    {"InUse", TagReasonInUse, &FailureReasonTest::CommitWhileHeldWithShareModeZero},
    {"HeldByWriter", TagReasonHeldByWriter, &FailureReasonTest::OpenWhileAnotherWriterHoldsTheLock},
    {"NoSpaceInPlace", TagReasonNoSpace, &FailureReasonTest::CommitInPlaceOnFullFileSystem},
    {"NoSpaceRewrite", TagReasonNoSpace, &FailureReasonTest::CommitRewriteOnFullFileSystem},
    {"NotFlac", TagReasonNotFlac, &FailureReasonTest::OpenTextFile},
    {"DamagedMetadata", TagReasonDamagedMetadata,
     &FailureReasonTest::OpenFileWithDamagedSecondBlock},
    {"NameTooLong", TagReasonNameTooLong, &FailureReasonTest::OpenNameOverTheLimit},
    {"JournalObstacleFolder", TagReasonJournalObstacle,
     &FailureReasonTest::CommitWithFolderAtJournalName},
    {"JournalObstacleForeignFile", TagReasonJournalObstacle,
     &FailureReasonTest::CommitWithForeignFileAtJournalName},
    {"JournalObstacleLink", TagReasonJournalObstacle,
     &FailureReasonTest::CommitWithLinkAtJournalName},
    {"FileReplaced", TagReasonFileReplaced, &FailureReasonTest::CommitAfterAnotherFileReplacedIt},
    {"StillBeingWritten", TagReasonStillBeingWritten,
     &FailureReasonTest::CommitWhileAnotherProgramAppends},
    {"OutOfMemory", TagReasonOutOfMemory, &FailureReasonTest::OpenWithAnAllocationRefused},
    {"ValueNotAllowedCover", TagReasonValueNotAllowed,
     &FailureReasonTest::SetCoverThatOnlyStartsLikeAnImage},
    {"ValueNotAllowedTitleSize", TagReasonValueNotAllowed,
     &FailureReasonTest::SetTitleLargerThanAnyBlock},
    {"ValueNotAllowedTrackNumber", TagReasonValueNotAllowed,
     &FailureReasonTest::SetTrackNumberOfTwoBytes},
};

TEST_P(FailureReasonTest, ProducedThroughTheExportsAndReadBackAsAHostReadsIt) {
  (this->*GetParam().produce)();
  if (!skip.empty()) GTEST_SKIP() << skip;
}

INSTANTIATE_TEST_SUITE_P(Reasons, FailureReasonTest, testing::ValuesIn(kReasons), CaseName());

}  // namespace
