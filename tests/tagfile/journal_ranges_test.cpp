// An in-place edit journals and writes only the chunks it changes, with the padding beside the
// comment block so that a title edit never moves a picture; its journal is rolled forward only
// onto a region that is old or new chunk by chunk and unchanged elsewhere; and a journal of the
// older layout, which carried the whole region, is still finished, or refused, never misapplied.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "failing_file_system.h"
#include "platform/files.h"
#include "support/byte_order.h"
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

// Counts the bytes written into every file opened through it: the edited file's, and the rest
// (the journal's).
class CountingFileSystem final : public FileSystem {
 public:
  explicit CountingFileSystem(const std::string& target) : target_(Utf16FromUtf8(target)) {}
  int64_t IntoFile() const { return intoFile_; }
  int64_t IntoOthers() const { return intoOthers_; }

  std::unique_ptr<FileHandle> Open(const Utf16String& path, OpenMode mode, Failure* why) override {
    std::unique_ptr<FileHandle> handle = real_.Open(path, mode, why);
    if (!handle) return handle;
    return std::make_unique<Counted>(std::move(handle), path == target_ ? intoFile_ : intoOthers_);
  }
  bool Remove(const Utf16String& path) override { return real_.Remove(path); }
  bool Exists(const Utf16String& path) override { return real_.Exists(path); }
  bool Inspect(const Utf16String& path, FileStatus& status, Failure* why) override {
    return real_.Inspect(path, status, why);
  }
  bool SyncFolderOf(const Utf16String& path) override { return real_.SyncFolderOf(path); }
  void RemoveLeftDrafts(const Utf16String& path) override { real_.RemoveLeftDrafts(path); }
  bool DraftsHaveNames() const override { return real_.DraftsHaveNames(); }

 private:
  class Counted final : public FileHandle {
   public:
    Counted(std::unique_ptr<FileHandle> inner, int64_t& written)
        : inner_(std::move(inner)), written_(written) {}
    size_t Read(void* buffer, size_t bytes) override { return inner_->Read(buffer, bytes); }
    size_t Write(const void* buffer, size_t bytes) override {
      const size_t written = inner_->Write(buffer, bytes);
      written_ += static_cast<int64_t>(written);
      return written;
    }
    bool Seek(int64_t offset, int origin) override { return inner_->Seek(offset, origin); }
    int64_t Tell() override { return inner_->Tell(); }
    bool AtEnd() override { return inner_->AtEnd(); }
    int64_t Size() override { return inner_->Size(); }
    bool Truncate(int64_t size) override { return inner_->Truncate(size); }
    bool Sync() override { return inner_->Sync(); }
    bool Identity(FileIdentity& identity) override { return inner_->Identity(identity); }
    bool Status(FileStatus& status) override { return inner_->Status(status); }
    bool Flush() override { return inner_->Flush(); }
    bool Reserve(int64_t size) override { return inner_->Reserve(size); }
    uint32_t LastError() const override { return inner_->LastError(); }
    LockResult Lock(bool exclusive, bool wait) override { return inner_->Lock(exclusive, wait); }
    bool Close() override { return inner_->Close(); }
    bool Publish() override { return inner_->Publish(); }
    bool CanonicalPath(const Utf16String& openedAs, Utf16String& canonical, Failure* why) override {
      return inner_->CanonicalPath(openedAs, canonical, why);
    }

   private:
    std::unique_ptr<FileHandle> inner_;
    int64_t& written_;
  };

  FileSystem& real_ = SystemFileSystem();
  Utf16String target_;
  int64_t intoFile_ = 0, intoOthers_ = 0;
};

// A file as an older build left it: comments (more than a chunk of them), a front cover, and
// the padding gathered behind the cover.
FlacFixture OlderLayout(size_t coverSize) {
  Bytes cover = PngImage(40, 30);
  cover.resize(coverSize, 0x5A);
  std::string notes = "DESCRIPTION=";
  while (notes.size() < 6000) notes += "a line of notes; ";
  return FlacFixture()
      .Comments({"TITLE=old title", "ARTIST=someone", notes})
      .Picture(3, cover, "image/png", "", 40, 30, 24, 0)
      .Padding(16384)
      .Audio(44100);
}

::testing::AssertionResult CommitTitle(FileSystem& files, const std::string& path,
                                       const std::string& title) {
  TagFile file(files);
  if (!file.Open(Utf16FromUtf8(path).c_str())) return ::testing::AssertionFailure() << "open";
  SetText(file, TagIdTitle, title);
  if (!file.Commit()) {
    return ::testing::AssertionFailure() << "commit, reason " << file.LastFailure().reason;
  }
  if (file.LastCommitOutcome() != TagCommitInPlace) {
    return ::testing::AssertionFailure() << "not written in place";
  }
  return ::testing::AssertionSuccess();
}

// The block types in file order, padding as 1.
std::vector<int> TypesOf(const Bytes& file) {
  std::vector<int> types;
  for (const BlockSummary& block : ParseLayout(file).blocks) types.push_back(block.type);
  return types;
}

// ---------------------------------------------------------------------------------------------
// A title edit, once the first edit has laid the padding out beside the comments, writes the
// comment block's changed chunks and the padding's header: the cover stays where it is.

class TitleEdit : public ::testing::TestWithParam<size_t> {};

TEST_P(TitleEdit, WritesOnlyTheChangedChunksAndLeavesTheCover) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(OlderLayout(GetParam()).WriteTo(path));
  const Bytes original = ReadFileBytes(path);
  ASSERT_TRUE(CommitTitle(SystemFileSystem(), path, "the first new title"));
  const Bytes moved = ReadFileBytes(path);
  EXPECT_EQ(moved.size(), original.size());
  EXPECT_EQ(TypesOf(moved), (std::vector<int>{0, 4, 1, 6})) << "the padding was not moved";

  CountingFileSystem counting(path);
  ASSERT_TRUE(CommitTitle(counting, path, "a second new title, longer than the first"));
  const Bytes after = ReadFileBytes(path);
  // The title and what follows it in the comment block, the padding's header: two chunks of
  // the file at most, and the same in the journal with its header, table and closing record.
  EXPECT_LE(counting.IntoFile(), 2 * 4096);
  EXPECT_LE(counting.IntoOthers(), 2 * 4096 + 72 + 2 * 32 + 56);
  EXPECT_GT(counting.IntoFile(), 0);
  EXPECT_EQ(TypesOf(after), (std::vector<int>{0, 4, 1, 6}));
  EXPECT_EQ(FirstValueOf(after, "TITLE"), "a second new title, longer than the first");
  EXPECT_EQ(FrontCover(after).data, FrontCover(original).data);
  EXPECT_TRUE(AudioRegion(after) == AudioRegion(original));
  EXPECT_TRUE(DecodesWithMatchingMd5(path));
  EXPECT_FALSE(Exists(JournalOf(path)));
}

INSTANTIATE_TEST_SUITE_P(Covers, TitleEdit, ::testing::Values(size_t{64} << 10, size_t{1} << 20),
                         [](const auto& info) { return std::to_string(info.param >> 10) + "KiB"; });

// The other programs read the laid-out file as it is: metaflac its blocks, mutagen and kid3
// (over TagLib) its title and cover.
TEST(TitleEdit, OtherProgramsReadTheLaidOutFile) {
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(OlderLayout(70000).WriteTo(path));
  ASSERT_TRUE(CommitTitle(SystemFileSystem(), path, "moved"));
  ASSERT_TRUE(CommitTitle(SystemFileSystem(), path, "edited in place"));
  std::string output;
  if (RunTool("metaflac --version")) {
    ASSERT_TRUE(RunTool("metaflac --show-tag=TITLE \"" + path + "\"", &output));
    EXPECT_EQ(output, "TITLE=edited in place\n");
    ASSERT_TRUE(RunTool("metaflac --list --block-type=PICTURE \"" + path + "\"", &output));
    EXPECT_NE(output.find("data length: 70000"), std::string::npos) << output;
    EXPECT_TRUE(RunTool("flac --test --silent \"" + path + "\""));
  }
  const std::string mutagen =
      "/usr/bin/python3 -c \"import sys, mutagen.flac; f = mutagen.flac.FLAC(sys.argv[1]); "
      "print(f['title'][0], len(f.pictures[0].data))\" \"" +
      path + "\"";
  if (RunTool("/usr/bin/python3 -c \"import mutagen.flac\"")) {
    ASSERT_TRUE(RunTool(mutagen, &output));
    EXPECT_EQ(output, "edited in place 70000\n");
  }
  if (RunTool("kid3-cli --help")) {
    ASSERT_TRUE(RunTool("kid3-cli -c \"get title\" \"" + path + "\"", &output));
    EXPECT_EQ(output, "edited in place\n");
  }
}

// ---------------------------------------------------------------------------------------------
// A journal of changed ranges left beside the file is finished onto old or half-new chunks, and
// removed unapplied when any byte of the region is foreign: in a chunk it changes or not.

struct LeftCase {
  const char* name;
  int failingWrite;   // of the file: 1 before any byte, 2 after the first run
  int64_t foreignAt;  // a byte of the region changed by another program, or -1
  bool finished;      // the next open finishes the commit
};

class LeftRanges : public ::testing::TestWithParam<LeftCase> {};

TEST_P(LeftRanges, AreFinishedOnlyOntoTheBytesTheyWereMadeFrom) {
  const LeftCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(OlderLayout(64 << 10).WriteTo(path));
  ASSERT_TRUE(CommitTitle(SystemFileSystem(), path, "laid out"));
  const std::string title = "a title that grows the comments";
  {
    FailingFileSystem files;
    files.OnlyPathsEndingIn(UTF16_TEXT("song.flac"));
    TagFile file(files);
    ASSERT_TRUE(file.Open(Utf16FromUtf8(path).c_str()));
    SetText(file, TagIdTitle, title);
    files.FailNth(FileOperation::kWrite, c.failingWrite);
    ASSERT_FALSE(file.Commit());
    ASSERT_TRUE(files.Failed());
  }
  ASSERT_TRUE(Exists(JournalOf(path)));
  Bytes torn = ReadFileBytes(path);
  if (c.foreignAt >= 0) {
    torn[static_cast<size_t>(c.foreignAt)] ^= 0x01;
    ASSERT_TRUE(WriteFileBytes(path, torn));
  }
  TagFile next;
  EXPECT_TRUE(next.Open(Utf16FromUtf8(path).c_str())) << next.LastFailure().reason;
  EXPECT_FALSE(Exists(JournalOf(path)));
  const Bytes after = ReadFileBytes(path);
  if (c.finished) {
    EXPECT_EQ(FirstValueOf(after, "TITLE"), title);
    EXPECT_TRUE(DecodesWithMatchingMd5(path));
  } else {
    EXPECT_TRUE(after == torn) << "a journal was applied onto foreign bytes";
  }
}

// The fixture's metadata: "fLaC", STREAMINFO (38 bytes), then the comment block's header and
// its vendor string at 46; its cover lies past 8 KiB.
INSTANTIATE_TEST_SUITE_P(
    Journal, LeftRanges,
    ::testing::Values(LeftCase{"NothingWrittenIsFinished", 1, -1, true},
                      LeftCase{"FirstRunWrittenIsFinished", 2, -1, true},
                      LeftCase{"ForeignByteInAChangedChunkIsLeft", 1, 50, false},
                      LeftCase{"ForeignByteInTheCoverIsLeft", 1, 40000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A journal an older build left: the whole region as its payload, one pair of checksums for
// every chunk of it (the first chunk starting where the region does). It is built here byte by
// byte as that build wrote it.

void Put64(Bytes& out, uint64_t value) {
  PutLittleEndian(out, value, 8);
}

uint64_t SumOf(const uint8_t* bytes, size_t size) {
  Checksum sum;
  sum.Add(bytes, size);
  return sum.Value();
}

Bytes OlderRegionJournal(const Bytes& was, const Bytes& will, size_t start, size_t end) {
  Bytes body(will.begin() + start, will.begin() + end);
  uint64_t chunks = 0;
  for (size_t at = start; at < end; ++chunks) {
    const size_t edge = std::min(end, (at / 4096 + 1) * 4096);
    Put64(body, ChunkChecksumOf(&was[at], edge - at));
    Put64(body, ChunkChecksumOf(&will[at], edge - at));
    at = edge;
  }
  const size_t closingAt = body.size();
  body.insert(body.end(), {'T', 'S', 'S', 'R', 'Y', 'C', 'K', '2'});
  Put64(body, 4096);
  Put64(body, was.size());
  Put64(body, end - start);
  Put64(body, ~uint64_t{0});
  Put64(body, chunks);
  Put64(body, SumOf(&body[closingAt], 48));
  Bytes journal = {'T', 'S', 'S', 'R', 'Y', 'J', '0', '1'};
  Put64(journal, 1);  // an in-place region
  Put64(journal, 0);
  Put64(journal, 0);
  Put64(journal, was.size());
  Put64(journal, start);
  Put64(journal, body.size());
  Put64(journal, SumOf(body.data(), body.size()));
  Put64(journal, SumOf(journal.data(), 64));
  journal.insert(journal.end(), body.begin(), body.end());
  return journal;
}

struct OlderCase {
  const char* name;
  int64_t newBytesUpTo;  // the file holds the new bytes before this offset (all: -1)
  int64_t foreignAt;     // a byte changed by another program, or -1
  bool finished;
};

class OlderJournal : public ::testing::TestWithParam<OlderCase> {};

TEST_P(OlderJournal, IsFinishedOrLeftButNeverMisapplied) {
  const OlderCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  const std::string copy = dir.File("copy.flac");
  ASSERT_TRUE(OlderLayout(20000).WriteTo(path));
  ASSERT_TRUE(OlderLayout(20000).WriteTo(copy));
  ASSERT_TRUE(CommitTitle(SystemFileSystem(), copy, "finished by a newer build"));
  const Bytes was = ReadFileBytes(path), will = ReadFileBytes(copy);
  ASSERT_EQ(was.size(), will.size());
  const size_t end = ParseLayout(was).metadataEnd;
  ASSERT_TRUE(WriteFileBytes(JournalOf(path), OlderRegionJournal(was, will, 4, end)));
  Bytes torn = was;
  const size_t upTo = c.newBytesUpTo < 0 ? will.size() : static_cast<size_t>(c.newBytesUpTo);
  std::copy(will.begin(), will.begin() + upTo, torn.begin());
  if (c.foreignAt >= 0) torn[static_cast<size_t>(c.foreignAt)] ^= 0x01;
  ASSERT_TRUE(WriteFileBytes(path, torn));

  // A torn file the journal may not finish stays torn: it need not open.
  TagFile next;
  const bool opened = next.Open(Utf16FromUtf8(path).c_str());
  EXPECT_TRUE(opened || (!c.finished && c.newBytesUpTo != 0)) << next.LastFailure().reason;
  EXPECT_FALSE(Exists(JournalOf(path)));
  if (c.finished) {
    EXPECT_TRUE(ReadFileBytes(path) == will);
    EXPECT_TRUE(DecodesWithMatchingMd5(path));
  } else {
    EXPECT_TRUE(ReadFileBytes(path) == torn) << "a journal was applied onto foreign bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Journal, OlderJournal,
                         ::testing::Values(OlderCase{"NothingWrittenIsFinished", 0, -1, true},
                                           OlderCase{"TwoChunksWrittenIsFinished", 8192, -1, true},
                                           OlderCase{"AllWrittenIsRemoved", -1, -1, true},
                                           OlderCase{"ForeignByteIsLeft", 0, 10000, false},
                                           OlderCase{"ForeignByteInATornFileIsLeft", 4096, 10000,
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
