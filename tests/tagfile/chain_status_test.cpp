// The status a TagFile keeps of its last failed chain read or write: after each Open and each
// commit it must be what libFLAC said of that very failure, and OK once a call on which no
// chain operation failed took its place.
#include <FLAC++/metadata.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "failing_file_system.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/tag_edits.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

constexpr FLAC__Metadata_ChainStatus kOk = FLAC__METADATA_CHAIN_STATUS_OK;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes Readable() {
  return FlacFixture().Comments({"TITLE=a"}).Padding(100).Audio(4096).Build();
}

// A readable file cut off inside its comment block.
Bytes CutInsideComments() {
  Bytes bytes = FlacFixture().Comments({"TITLE=" + std::string(200, 'a')}).Audio(4096).Build();
  bytes.resize(4 + 4 + 34 + 4 + 100);
  return bytes;
}

// "fLaC" and a STREAMINFO that declares ten bytes where it always has 34, and ends there.
Bytes ShortStreamInfo() {
  Bytes bytes = Text("fLaC");
  const Bytes header = {0x80, 0, 0, 10};
  bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.resize(bytes.size() + 10, 0);
  return bytes;
}

// What happens to the file, or to the file system under TagFile, between Open and Commit.
using BeforeCommit = std::function<void(const std::string& path, FailingFileSystem& files)>;

void LeftAlone(const std::string&, FailingFileSystem&) {}

BeforeCommit ReplacedBy(const Bytes& bytes) {
  return [bytes](const std::string& path, FailingFileSystem&) {
    ASSERT_TRUE(WriteFileBytes(path, bytes));
  };
}

void Removed(const std::string& path, FailingFileSystem&) {
  fs::remove(fs::u8path(path));
}

// The commit's first write fills the journal's header place; in a rewrite, its second is
// libFLAC's first (an in-place write journals what differs only once libFLAC is done).
void LibflacWriteFails(const std::string&, FailingFileSystem& files) {
  files.FailNth(FileOperation::kWrite, 2);
}

// A PICTURE block whose MIME type claims more bytes than any metadata block can hold.
Bytes PictureMimePastAnyBlock() {
  const Bytes body = {0, 0, 0, 3, 0x01, 0x00, 0x00, 0x01, 'i', 'm', 'a', 'g', 'e'};
  return FlacFixture().Block(FLAC__METADATA_TYPE_PICTURE, body).Audio(4096).Build();
}

struct ChainStatusCase {
  const char* name;
  Bytes atOpen;  // the file as Open finds it
  FLAC__Metadata_ChainStatus afterOpen;
  BeforeCommit beforeCommit;
  bool committed;
  FLAC__Metadata_ChainStatus afterCommit;
};

std::ostream& operator<<(std::ostream& out, const ChainStatusCase& c) {
  return out << c.name;
}

std::vector<ChainStatusCase> Cases() {
  const FLAC__Metadata_ChainStatus notFlac = FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE;
  const FLAC__Metadata_ChainStatus badMetadata = FLAC__METADATA_CHAIN_STATUS_BAD_METADATA;
  const FLAC__Metadata_ChainStatus readError = FLAC__METADATA_CHAIN_STATUS_READ_ERROR;
  // libFLAC has no object for a reserved block type and says it ran out of memory.
  const FLAC__Metadata_ChainStatus noObject = FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR;
  const Bytes readable = Readable();
  const Bytes withoutRoom = FlacFixture().Comments({"ARTIST=a"}).Audio(4096).Build();
  const Bytes badPicture = PictureMimePastAnyBlock();
  const Bytes reservedType = FlacFixture().Block(127, Bytes(8, 0)).Audio(4096).Build();
  // clang-format off
  return {
      {"Readable", readable, kOk, LeftAlone, true, kOk},
      {"NotFlac", Text("RIFF and then some more bytes"), notFlac, LeftAlone, false, notFlac},
      {"EmptyFile", {}, notFlac, LeftAlone, false, notFlac},
      {"PictureMimePastAnyBlock", badPicture, badMetadata, LeftAlone, false, badMetadata},
      {"ReservedBlockType", reservedType, noObject, LeftAlone, false, noObject},
      {"ShortStreamInfo", ShortStreamInfo(), readError, LeftAlone, false, readError},
      {"CutInsideComments", CutInsideComments(), readError, LeftAlone, false, readError},
      {"ReplacedByText", readable, kOk, ReplacedBy(Text("no longer a FLAC file")), false, notFlac},
      {"ReplacedByBadPicture", readable, kOk, ReplacedBy(badPicture), false, badMetadata},
      {"LibflacWriteFails", withoutRoom, kOk, LibflacWriteFails, false,
       FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR},
      // A failure libFLAC did not cause leaves no status, nor the one of the Open before.
      {"NotFlacThenRemoved", Text("not FLAC"), notFlac, Removed, false, kOk},
      {"NotFlacThenRepaired", Text("not FLAC"), notFlac, ReplacedBy(readable), true, kOk},
  };
  // clang-format on
}

std::string StatusName(FLAC__Metadata_ChainStatus status) {
  return FLAC__Metadata_ChainStatusString[status];
}

class ChainStatus : public ::testing::TestWithParam<ChainStatusCase> {};

TEST_P(ChainStatus, IsWhatLibflacSaidOfTheLastFailure) {
  const ChainStatusCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(WriteFileBytes(path, c.atOpen));
  FailingFileSystem files;
  TagFile file(files);

  const bool opened = file.Open(dir.WidePath("song.flac").c_str());
  EXPECT_EQ(opened, c.afterOpen == kOk);
  EXPECT_EQ(StatusName(file.LastChainStatus()), StatusName(c.afterOpen)) << "after Open";
  if (!opened) {
    // No file is open after a failed load: the commit reads nothing and leaves no status.
    EXPECT_NE(file.LastFailure().reason, TagReasonNone);
    c.beforeCommit(path, files);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.LastFailure().reason, TagReasonNoFileOpen);
    EXPECT_EQ(StatusName(file.LastChainStatus()), StatusName(kOk)) << "after Commit";
    return;
  }
  SetText(file, TagIdTitle, "b");
  c.beforeCommit(path, files);
  EXPECT_EQ(file.Commit(), c.committed);
  EXPECT_EQ(StatusName(file.LastChainStatus()), StatusName(c.afterCommit)) << "after Commit";
}

INSTANTIATE_TEST_SUITE_P(TagFile, ChainStatus, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ChainStatusCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
