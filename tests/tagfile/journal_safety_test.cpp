// What surrounds a commit cut short: the journal is found by the file, applied only onto the
// bytes it was made from, never planted, never lost; the commit writes through the one file
// it opened, reserves room first and leaves a file another program is writing alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "failing_file_system.h"
#include "platform/files.h"
#include "support/fault_conditions.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/journal_path.h"
#include "support/system.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/journal.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

const Utf16Char kSongName[] = UTF16_TEXT("song.flac");  // relative, for the folder tests

FlacFixture InPlaceFile() {
  return FlacFixture().Comments({"TITLE=old", "ARTIST=a"}).Padding(4000).Audio(8192);
}

FlacFixture RewriteFile() {
  return FlacFixture().Comments({"TITLE=old", "ARTIST=a"}).Audio(30000);
}

const std::string kNewTitle = "the new title";
const std::string kLongTitle(20000, 'n');

// Leaves `path` as a commit of `title` cut short left it: its journal complete beside it and
// the `failingWrite`-th write into the file failed (1: before any byte of the file changed;
// for a rewrite, 2: half the new file copied, 3: all of it but its "fLaC"). True when the
// commit failed and left its journal.
::testing::AssertionResult CutShortCommit(const std::string& path, const std::string& title,
                                          int failingWrite) {
  FailingFileSystem files;
  files.OnlyPathsEndingIn(Utf16FromUtf8(fs::u8path(path).filename().u8string()));
  TagFile file(files);
  if (!file.Open(Utf16FromUtf8(path).c_str())) {
    return ::testing::AssertionFailure() << "open failed, reason " << file.LastFailure().reason;
  }
  if (PutText(file, TagIdTitle, title) != TagResultOk) {
    return ::testing::AssertionFailure() << "set failed";
  }
  files.FailNth(FileOperation::kWrite, failingWrite);
  if (file.Commit() || !files.Failed()) {
    return ::testing::AssertionFailure()
           << "the commit was not cut short, reason " << file.LastFailure().reason;
  }
  if (!Exists(JournalOf(path))) return ::testing::AssertionFailure() << "no journal left";
  return ::testing::AssertionSuccess();
}

// A fresh open by the real file system, and what it says of the file.
struct Reopened {
  bool opened = false;
  TagReason reason = TagReasonNone;
  std::string title;
};

Reopened Reopen(const std::string& path) {
  TagFile file;
  Reopened result;
  result.opened = file.Open(Utf16FromUtf8(path).c_str());
  result.reason = file.LastFailure().reason;
  const std::string* title = file.Comments().Find("TITLE");
  if (title) result.title = *title;
  return result;
}

// ---------------------------------------------------------------------------------------------
// A cut-short commit is finished by the next open, whichever bytes of the file it had written.

struct CutCase {
  const char* name;
  bool rewrite;
  int failingWrite;
};

class CutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShort, NextOpenFinishesItAndRemovesTheJournal) {
  const CutCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE((c.rewrite ? RewriteFile() : InPlaceFile()).WriteTo(path));
  const Bytes audio = AudioRegion(ReadFileBytes(path));
  const std::string title = c.rewrite ? kLongTitle : kNewTitle;
  ASSERT_TRUE(CutShortCommit(path, title, c.failingWrite));
  const Reopened next = Reopen(path);
  EXPECT_TRUE(next.opened) << "reason " << next.reason;
  EXPECT_EQ(next.title, title);
  EXPECT_FALSE(Exists(JournalOf(path)));
  EXPECT_TRUE(AudioRegion(ReadFileBytes(path)) == audio);
  EXPECT_TRUE(DecodesWithMatchingMd5(path));
}

INSTANTIATE_TEST_SUITE_P(Journal, CutShort,
                         ::testing::Values(CutCase{"InPlaceBeforeAnyByte", false, 1},
                                           CutCase{"RewriteBeforeAnyByte", true, 1},
                                           CutCase{"RewriteHalfCopied", true, 2},
                                           CutCase{"RewriteCopiedButItsMarker", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A torn file renamed away from its journal reads as no FLAC file, and nothing is written into
// it; moved back beside its journal, the next open finishes it.
TEST(TornRewrite, AwayFromItsJournalItIsNoFlacAndBesideItItIsFinished) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(RewriteFile().WriteTo(path));
  ASSERT_TRUE(CutShortCommit(path, kLongTitle, 2));
  const std::string away = dir.File("moved.flac");
  fs::rename(fs::u8path(path), fs::u8path(away));
  const Bytes torn = ReadFileBytes(away);
  TagFile file;
  EXPECT_FALSE(file.Open(Utf16FromUtf8(away).c_str()));
  EXPECT_EQ(file.LastFailure().reason, TagReasonNotFlac);
  EXPECT_EQ(file.SetTag(TagIdTitle, TagValueKindText, u"x", 2), TagResultFailed);
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(ReadFileBytes(away) == torn);
  fs::rename(fs::u8path(away), fs::u8path(path));
  const Reopened next = Reopen(path);
  EXPECT_TRUE(next.opened) << "reason " << next.reason;
  EXPECT_EQ(next.title, kLongTitle);
  EXPECT_FALSE(Exists(JournalOf(path)));
  EXPECT_TRUE(DecodesWithMatchingMd5(path));
}

// ---------------------------------------------------------------------------------------------
// A journal meets other bytes than it was made from: removed unapplied, the file as it is.

TEST(StaleJournal, AnotherProgramsEditAfterTheCutIsKept) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(InPlaceFile().WriteTo(path));
  ASSERT_TRUE(CutShortCommit(path, kNewTitle, 1));
  // Another program's edit of the same bytes: ARTIST=a becomes ARTIST=z in place.
  Bytes bytes = ReadFileBytes(path);
  const std::string artist = "ARTIST=a";
  auto at = std::search(bytes.begin(), bytes.end(), artist.begin(), artist.end());
  ASSERT_NE(at, bytes.end());
  *(at + 7) = 'z';
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  const Reopened next = Reopen(path);
  EXPECT_TRUE(next.opened);
  EXPECT_EQ(next.title, "old");
  EXPECT_TRUE(ReadFileBytes(path) == bytes);
  EXPECT_FALSE(Exists(JournalOf(path)));
}

TEST(StaleJournal, MetaflacEditAfterTheCutIsKept) {
  if (!RunTool("metaflac --version")) GTEST_SKIP() << "metaflac is not installed";
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(InPlaceFile().WriteTo(path));
  ASSERT_TRUE(CutShortCommit(path, kNewTitle, 1));
  ASSERT_TRUE(RunTool("metaflac --remove-tag=ARTIST --set-tag=ARTIST=metaflac '" + path + "'"));
  const Bytes edited = ReadFileBytes(path);
  const Reopened next = Reopen(path);
  EXPECT_TRUE(next.opened);
  EXPECT_EQ(next.title, "old");
  EXPECT_TRUE(ReadFileBytes(path) == edited);
  EXPECT_FALSE(Exists(JournalOf(path)));
}

// A whole-file journal meets a new file that got the old one's identity: the bytes tell them
// apart, the identity does not.
TEST(StaleJournal, NewFileOnTheSameIdentityIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(RewriteFile().WriteTo(path));
  const uint64_t identity = FileIndexAt(path);
  ASSERT_TRUE(CutShortCommit(path, kLongTitle, 1));
  const Bytes other = FlacFixture().Comments({"TITLE=another"}).Audio(20000).Build();
  ASSERT_TRUE(WriteFileBytes(path, other));
  ASSERT_EQ(FileIndexAt(path), identity);
  const Reopened next = Reopen(path);
  EXPECT_TRUE(next.opened);
  EXPECT_EQ(next.title, "another");
  EXPECT_TRUE(ReadFileBytes(path) == other);
  EXPECT_FALSE(Exists(JournalOf(path)));
}

// ---------------------------------------------------------------------------------------------
// Whatever stands at the journal's name that we did not write: never applied nor removed, reads
// go on, a commit says what is in the way.

enum class Planted {
  kNoMark,
  kOurJournalGroupWritable,
  kOurJournalOtherOwner,
  kLink,
  kFolder,
  kPipe
};

struct ObstacleCase {
  const char* name;
  Planted planted;
};

// Puts the obstacle at the journal's name; false, with `skip` set, where it cannot be made.
bool Plant(Planted planted, const std::string& path, std::string& skip) {
  const std::string journal = JournalOf(path);
  switch (planted) {
    case Planted::kNoMark:
      return WriteFileBytes(journal, Bytes(200, 'x'));
    case Planted::kOurJournalGroupWritable:
      if (kIsWindows) return skip = "no group write bits on Windows", false;
      return CutShortCommit(path, kNewTitle, 1) && LetGroupWrite(journal);
    case Planted::kOurJournalOtherOwner:
      if (!IgnoresFilePermissions() || kIsWindows) {
        return skip = "handing a file to another user needs root on Linux", false;
      }
      return CutShortCommit(path, kNewTitle, 1) && GiveToAnotherUser(journal);
    case Planted::kLink: {
      std::error_code error;
      WriteFileBytes(path + ".target", Bytes(10, 't'));
      fs::create_symlink(fs::u8path(path + ".target"), fs::u8path(journal), error);
      if (error) return skip = "symbolic links cannot be made here", false;
      return true;
    }
    case Planted::kFolder:
      return fs::create_directory(fs::u8path(journal));
    case Planted::kPipe:
      if (!MakeNamedPipe(journal)) return skip = "no named pipes here", false;
      return true;
  }
  return false;
}

class JournalObstacle : public ::testing::TestWithParam<ObstacleCase> {};

TEST_P(JournalObstacle, IsNeverAppliedNorRemovedAndACommitSaysSo) {
  const ObstacleCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(InPlaceFile().WriteTo(path));
  std::string skip;
  if (!Plant(c.planted, path, skip)) {
    if (!skip.empty()) GTEST_SKIP() << skip;
    FAIL() << "the obstacle could not be planted";
  }
  const Bytes before = ReadFileBytes(path);
  const std::string journal = JournalOf(path);
  const auto status = fs::symlink_status(fs::u8path(journal));
  const Bytes journalBefore = fs::is_regular_file(status) ? ReadFileBytes(journal) : Bytes();

  TagFile file;
  ASSERT_TRUE(file.Open(Utf16FromUtf8(path).c_str())) << "reason " << file.LastFailure().reason;
  EXPECT_EQ(*file.Comments().Find("TITLE"), "old") << "the obstacle was applied";
  SetText(file, TagIdTitle, "mine");
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.LastFailure().reason, TagReasonJournalObstacle);
  EXPECT_TRUE(file.Dirty());

  EXPECT_TRUE(ReadFileBytes(path) == before);
  EXPECT_EQ(fs::symlink_status(fs::u8path(journal)).type(), status.type()) << "removed";
  if (fs::is_regular_file(status)) {
    EXPECT_TRUE(ReadFileBytes(journal) == journalBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Planted, JournalObstacle,
                         ::testing::Values(ObstacleCase{"FileWithoutOurMark", Planted::kNoMark},
                                           ObstacleCase{"OurJournalMadeGroupWritable",
                                                        Planted::kOurJournalGroupWritable},
                                           ObstacleCase{"OurJournalOfAnotherOwner",
                                                        Planted::kOurJournalOtherOwner},
                                           ObstacleCase{"SymbolicLink", Planted::kLink},
                                           ObstacleCase{"Folder", Planted::kFolder},
                                           ObstacleCase{"NamedPipe", Planted::kPipe}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A journal that cannot be opened or read stays, and the open says the file may be torn.

struct UnreadableCase {
  const char* name;
  FileOperation operation;
  int nth;
  uint32_t error;
};

class UnreadableJournal : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableJournal, StaysAndTheOpenFailsUntilItCanBeRead) {
  const UnreadableCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(RewriteFile().WriteTo(path));
  ASSERT_TRUE(CutShortCommit(path, kLongTitle, 2));
  const Bytes torn = ReadFileBytes(path);
  const Bytes journal = ReadFileBytes(JournalOf(path));
  {
    FailingFileSystem files;
    files.OnlyPathsEndingIn(UTF16_TEXT(".metadata_edit"));
    files.FailWith(c.error);
    files.FailNth(c.operation, c.nth);
    TagFile file(files);
    EXPECT_FALSE(file.Open(Utf16FromUtf8(path).c_str()));
    EXPECT_TRUE(files.Failed());
    EXPECT_EQ(file.LastFailure().reason, TagReasonJournalUnreadable);
    EXPECT_EQ(file.LastFailure().systemError, c.error);
  }
  EXPECT_TRUE(ReadFileBytes(path) == torn);
  EXPECT_TRUE(ReadFileBytes(JournalOf(path)) == journal);
  const Reopened next = Reopen(path);
  EXPECT_TRUE(next.opened);
  EXPECT_EQ(next.title, kLongTitle);
  EXPECT_FALSE(Exists(JournalOf(path)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnreadableJournal,
    ::testing::Values(
        UnreadableCase{"OpenNoAccess", FileOperation::kOpen, 1, kIsWindows ? 5u : 13u},
        UnreadableCase{"OpenTooManyFiles", FileOperation::kOpen, 1, 24},
        UnreadableCase{"OpenNoMemory", FileOperation::kOpen, 1, 12},
        UnreadableCase{"InspectNoAccess", FileOperation::kInspect, 1, kIsWindows ? 5u : 13u},
        UnreadableCase{"ReadHeaderFails", FileOperation::kRead, 1, 5},
        UnreadableCase{"ReadBodyFails", FileOperation::kRead, 2, 5},
        UnreadableCase{"ReadClosingRecordFails", FileOperation::kRead, 3, 5},
        UnreadableCase{"ReadTableFails", FileOperation::kRead, 4, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Another user's read-only open of a file whose owner's journal it may not read.
TEST(UnreadableJournal, AnotherUsersReadLeavesTheOwnersJournal) {
  if (kIsWindows || !IgnoresFilePermissions()) GTEST_SKIP() << "needs root to be another user";
  TempDir dir;
  fs::permissions(fs::u8path(dir.Path()), fs::perms::all);
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(RewriteFile().WriteTo(path));
  ASSERT_TRUE(CutShortCommit(path, kLongTitle, 2));
  fs::permissions(fs::u8path(path), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
  const Bytes journal = ReadFileBytes(JournalOf(path));
  Reopened seen;
  ASSERT_TRUE(RunPermissionBound([&] { seen = Reopen(path); }));
  EXPECT_FALSE(seen.opened);
  EXPECT_EQ(seen.reason, TagReasonJournalUnreadable);
  EXPECT_TRUE(ReadFileBytes(JournalOf(path)) == journal);
  EXPECT_EQ(Reopen(path).title, kLongTitle);
}

// ---------------------------------------------------------------------------------------------
// Success stands once the file holds the new bytes.

TEST(SuccessStands, JournalThatCannotBeRemovedLeavesTheCommitDoneAndGoesNextOpen) {
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewrite" : "in place");
    TempDir dir;
    const std::string path = dir.File("song.flac");
    ASSERT_TRUE((rewrite ? RewriteFile() : InPlaceFile()).WriteTo(path));
    FailingFileSystem files;
    files.OnlyPathsEndingIn(UTF16_TEXT(".metadata_edit"));
    TagFile file(files);
    ASSERT_TRUE(file.Open(Utf16FromUtf8(path).c_str()));
    SetText(file, TagIdTitle, rewrite ? kLongTitle : kNewTitle);
    files.FailNth(FileOperation::kRemove, 1);
    EXPECT_TRUE(file.Commit());
    EXPECT_TRUE(files.Failed());
    EXPECT_EQ(file.LastCommitOutcome(), rewrite ? TagCommitRewritten : TagCommitInPlace);
    EXPECT_TRUE(Exists(JournalOf(path)));
    const Bytes written = ReadFileBytes(path);
    const Reopened next = Reopen(path);
    EXPECT_TRUE(next.opened);
    EXPECT_EQ(next.title, rewrite ? kLongTitle : kNewTitle);
    EXPECT_TRUE(ReadFileBytes(path) == written);
    EXPECT_FALSE(Exists(JournalOf(path)));
  }
}

// ---------------------------------------------------------------------------------------------
// One file, start to end.

TEST(OneFile, RenamedIntoPlaceBetweenOpenAndCommitIsNotWritten) {
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewrite" : "in place");
    TempDir dir;
    const std::string path = dir.File("song.flac");
    ASSERT_TRUE((rewrite ? RewriteFile() : InPlaceFile()).WriteTo(path));
    TagFile file;
    ASSERT_TRUE(file.Open(Utf16FromUtf8(path).c_str()));
    SetText(file, TagIdTitle, rewrite ? kLongTitle : kNewTitle);
    // Another program's version renamed over the name, as metaflac does when it rewrites.
    const std::string theirs = dir.File("theirs.tmp");
    ASSERT_TRUE(FlacFixture().Comments({"TITLE=theirs"}).Padding(4000).Audio(8192).WriteTo(theirs));
    const Bytes theirBytes = ReadFileBytes(theirs);
    fs::rename(fs::u8path(theirs), fs::u8path(path));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.LastFailure().reason, TagReasonFileReplaced);
    EXPECT_TRUE(ReadFileBytes(path) == theirBytes);
    EXPECT_FALSE(Exists(JournalOf(path)));
  }
}

TEST(OneFile, RelativePathKeepsNamingTheFileAfterTheFolderChanges) {
  TempDir dir;
  const std::string first = dir.File("first");
  const std::string second = dir.File("second");
  fs::create_directory(fs::u8path(first));
  fs::create_directory(fs::u8path(second));
  ASSERT_TRUE(InPlaceFile().WriteTo(first + "/song.flac"));
  ASSERT_TRUE(InPlaceFile().WriteTo(second + "/song.flac"));
  const Bytes secondBefore = ReadFileBytes(second + "/song.flac");
  const fs::path was = fs::current_path();
  ASSERT_TRUE(ChangeFolder(first));
  TagFile file;
  const bool opened = file.Open(kSongName);
  ChangeFolder(second);
  SetText(file, TagIdTitle, kNewTitle);
  const bool committed = file.Commit();
  ChangeFolder(was.u8string());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(committed) << "reason " << file.LastFailure().reason;
  EXPECT_EQ(FirstValueOf(ReadFileBytes(first + "/song.flac"), "TITLE"), kNewTitle);
  EXPECT_TRUE(ReadFileBytes(second + "/song.flac") == secondBefore);
}

// Every name of one file finds one journal: a cut-short commit through a link is finished by
// an open through the file's own name.
TEST(OneFile, JournalMadeThroughALinkIsFoundByTheFilesName) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  const std::string link = dir.File("link.flac");
  ASSERT_TRUE(RewriteFile().WriteTo(path));
  std::error_code error;
  fs::create_symlink(fs::u8path(path), fs::u8path(link), error);
  if (error) GTEST_SKIP() << "symbolic links cannot be made here";
  FailingFileSystem files;
  files.OnlyPathsEndingIn(UTF16_TEXT("link.flac"));
  {
    TagFile file(files);
    ASSERT_TRUE(file.Open(Utf16FromUtf8(link).c_str()));
    SetText(file, TagIdTitle, kLongTitle);
    files.FailNth(FileOperation::kWrite, 2);
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_FALSE(Exists(link + ".metadata_edit"));
  ASSERT_TRUE(Exists(path + ".metadata_edit"));
  EXPECT_EQ(Reopen(path).title, kLongTitle);
  EXPECT_FALSE(Exists(path + ".metadata_edit"));
}

// Names of 242 to 255 bytes: read and committed, through a short journal name beside them.
TEST(LongNames, CommitAndRecoverThroughTheShortJournalName) {
  for (size_t length : {241u, 242u, 250u, 255u}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    TempDir dir;
    const std::string name = std::string(length - 5, 'l') + ".flac";
    const std::string path = dir.File(name);
    ASSERT_TRUE(RewriteFile().WriteTo(path));
    const std::string journal = JournalOf(path);
    EXPECT_LE(fs::u8path(journal).filename().u8string().size(), 255u);
    ASSERT_TRUE(CutShortCommit(path, kLongTitle, 2));
    EXPECT_TRUE(Exists(journal));
    EXPECT_EQ(Reopen(path).title, kLongTitle);
    EXPECT_FALSE(Exists(journal));
    TagFile file;
    ASSERT_TRUE(file.Open(Utf16FromUtf8(path).c_str()));
    SetText(file, TagIdTitle, kNewTitle);
    EXPECT_TRUE(file.Commit()) << "reason " << file.LastFailure().reason;
    EXPECT_EQ(FirstValueOf(ReadFileBytes(path), "TITLE"), kNewTitle);
    EXPECT_EQ(std::vector<std::string>(1, name), [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(fs::u8path(dir.Path()))) {
        names.push_back(entry.path().filename().u8string());
      }
      return names;
    }());
  }
}

// ---------------------------------------------------------------------------------------------
// A file another program is still writing is never rewritten.

TEST(StillBeingWritten, AGrowthDuringTheCommitLeavesTheFileToTheOtherProgram) {
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewrite" : "in place");
    TempDir dir;
    const std::string path = dir.File("song.flac");
    ASSERT_TRUE((rewrite ? RewriteFile() : InPlaceFile()).WriteTo(path));
    FailingFileSystem files;
    TagFile file(files);
    ASSERT_TRUE(file.Open(Utf16FromUtf8(path).c_str()));
    SetText(file, TagIdTitle, rewrite ? kLongTitle : kNewTitle);
    // The other program appends while the journal is put on disk.
    files.BeforeNth(FileOperation::kSyncFolder, 1, [&] {
      std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::app);
      out << "more";
    });
    const Bytes before = ReadFileBytes(path);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.LastFailure().reason, TagReasonStillBeingWritten);
    Bytes expected = before;
    for (char c : std::string("more")) expected.push_back(static_cast<uint8_t>(c));
    EXPECT_TRUE(ReadFileBytes(path) == expected);
    EXPECT_FALSE(Exists(JournalOf(path)));
  }
}

// ---------------------------------------------------------------------------------------------
// The lock: a reader looks for a journal once it holds it, and a session waits only once.

TEST(ReaderLock, AJournalLeftByTheWriterItWaitedForIsFinished) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  const std::string staged = dir.File("staged.flac");
  ASSERT_TRUE(RewriteFile().WriteTo(staged));
  ASSERT_TRUE(CutShortCommit(staged, kLongTitle, 2));
  ASSERT_TRUE(RewriteFile().WriteTo(path));
  std::unique_ptr<FileHandle> writer =
      SystemFileSystem().Open(Utf16FromUtf8(path), OpenMode::kUpdate);
  ASSERT_TRUE(writer);
  ASSERT_EQ(writer->Lock(true, true), LockResult::kLocked);
  Reopened seen;
  std::thread reader([&] { seen = Reopen(path); });
  // The writer, holding the lock, gets as far as a torn file and its journal, then dies.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::copy_file(fs::u8path(JournalOf(staged)), fs::u8path(JournalOf(path)));
  ASSERT_TRUE(WriteFileBytes(path, ReadFileBytes(staged)));
  writer.reset();
  reader.join();
  EXPECT_TRUE(seen.opened) << "reason " << seen.reason;
  EXPECT_EQ(seen.title, kLongTitle);
  EXPECT_FALSE(Exists(JournalOf(path)));
}

TEST(SessionLock, OnlyTheFirstTryWaitsForAnotherWriter) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(InPlaceFile().WriteTo(path));
  FailingFileSystem files;
  TagFile file(files);
  ASSERT_TRUE(file.Open(Utf16FromUtf8(path).c_str()));
  SetText(file, TagIdTitle, kNewTitle);
  std::unique_ptr<FileHandle> other = SystemFileSystem().Open(Utf16FromUtf8(path), OpenMode::kRead);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->Lock(true, true), LockResult::kLocked);
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.LastFailure().reason, TagReasonHeldByWriter);
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.LastFailure().reason, TagReasonHeldByWriter);
  // The open's lock, the first commit's wait, and the second commit's single try.
  EXPECT_EQ(files.LockWaits(), (std::vector<bool>{true, true, false}));
  other.reset();
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(FirstValueOf(ReadFileBytes(path), "TITLE"), kNewTitle);
  // A new session waits again.
  ASSERT_TRUE(file.Open(Utf16FromUtf8(path).c_str()));
  EXPECT_TRUE(files.LockWaits().back());
}

}  // namespace
