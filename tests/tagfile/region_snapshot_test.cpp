// The commit's view of a file: the metadata region held from the block headers, every byte
// read through it the file's own, whether held or read from the file past the limit.
#include "tagfile/region_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"

namespace {

struct SnapshotCase {
  const char* name;
  FlacFixture fixture;
  // The view holds the metadata region, and past it at most up to the next edge of the 4 KiB
  // grid; else only its first 4 KiB piece.
  bool wholeRegionHeld;
};

std::vector<SnapshotCase> Cases() {
  return {
      {"comments and padding", FlacFixture().Comments({"TITLE=a"}).Padding(8192).Audio(4096), true},
      {"a 64 KiB cover", FlacFixture().Picture(3, Bytes(65536, 0x5a)).Padding(100).Audio(4096),
       true},
      {"a region past the limit",
       FlacFixture().Picture(3, Bytes(1536 * 1024, 0x33)).Padding(10).Audio(4096), false},
      {"an ID3v2 tag first", FlacFixture().Id3v2(64).Comments({"A=b"}).Padding(50).Audio(4096),
       false},
      {"no padding, tiny audio", FlacFixture().Comments({"T=x"}).Audio(16), true},
  };
}

TEST(RegionSnapshot, EveryByteReadThroughItIsTheFilesWhereverItComesFrom) {
  for (const SnapshotCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(c.fixture.WriteTo(dir.File("song.flac")));
    const Bytes bytes = ReadFileBytes(dir.File("song.flac"));
    std::unique_ptr<FileHandle> file =
        SystemFileSystem().Open(dir.WidePath("song.flac"), OpenMode::kUpdate, nullptr);
    ASSERT_TRUE(file);
    const int64_t size = static_cast<int64_t>(bytes.size());
    RegionSnapshot view(*file, size);
    ASSERT_TRUE(view.Load());
    if (c.wholeRegionHeld) {
      const int64_t end = static_cast<int64_t>(ReadBlockChain(bytes).metadataEnd);
      EXPECT_GE(view.Held(), end);
      EXPECT_LE(view.Held(), std::min((end + 4095) / 4096 * 4096, size));
    } else {
      EXPECT_EQ(view.Held(), std::min<int64_t>(4096, size));
    }
    // Pieces that cross the end of what is held, after seeks of every origin.
    Bytes got(bytes.size());
    const int64_t middle = view.Held() - 3 > 0 ? view.Held() - 3 : 0;
    ASSERT_TRUE(view.Seek(middle, SEEK_SET));
    ASSERT_EQ(view.Read(got.data() + middle, bytes.size() - middle), bytes.size() - middle);
    EXPECT_FALSE(view.AtEnd());
    ASSERT_TRUE(view.Seek(-size, SEEK_END));
    EXPECT_EQ(view.Tell(), 0);
    ASSERT_EQ(view.Read(got.data(), 7), 7u);
    ASSERT_TRUE(view.Seek(static_cast<int64_t>(middle) - 7, SEEK_CUR));
    EXPECT_EQ(view.Tell(), middle);
    ASSERT_TRUE(view.Seek(7, SEEK_SET));
    ASSERT_EQ(view.Read(got.data() + 7, middle - 7), static_cast<size_t>(middle - 7));
    EXPECT_TRUE(got == bytes) << "a byte read differs from the file's";
    ASSERT_TRUE(view.Seek(1, SEEK_END));
    uint8_t past = 0;
    EXPECT_EQ(view.Read(&past, 1), 0u);
    EXPECT_TRUE(view.AtEnd());
    EXPECT_FALSE(view.Seek(-1, SEEK_SET));
    const uint8_t* held = view.HeldBytes(0, static_cast<size_t>(view.Held()));
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(Bytes(held, held + view.Held()) ==
                Bytes(bytes.begin(), bytes.begin() + view.Held()));
    EXPECT_EQ(view.HeldBytes(view.Held(), 1), nullptr);
  }
}

}  // namespace
