// The handle a file opened to be read gets: its reads and seeks give the file's bytes as a
// stdio stream would, whatever their sizes, it writes nothing, it tells what it opened, and it
// names the file as the path does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/file_system.h"
#include "platform/files.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

Bytes Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

std::unique_ptr<FileHandle> OpenToRead(const Utf16String& path, Failure* why = nullptr) {
  return SystemFileSystem().Open(path, OpenMode::kRead, why);
}

// What a read of `wanted` bytes at `at` gives from `file`, and the end met, as fread has it.
struct Expected {
  Bytes bytes;
  bool atEnd;
};
Expected ReadOf(const Bytes& file, int64_t at, size_t wanted) {
  const size_t from = static_cast<size_t>(std::min<int64_t>(at, file.size()));
  const size_t got = std::min(wanted, file.size() - from);
  return {Bytes(file.begin() + from, file.begin() + from + got), got < wanted};
}

// Files below, around and far above the buffer, read in every size TagFile's reads come
// in: headers, fields, pages, whole pictures; with seeks back, forward, past the end and from
// the end between them.
TEST(ReadHandle, AnyRunOfReadsAndSeeksGivesTheFilesBytes) {
  const size_t kSizes[] = {0, 5, 4096, 8192, 8193, 70000, 300000};
  const size_t kReads[] = {1, 3, 4, 34, 4095, 4096, 4097, 8192, 16385, 65536, 200000};
  for (const size_t size : kSizes) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    TempDir dir;
    const Bytes file = Noise(size, static_cast<uint32_t>(size));
    ASSERT_TRUE(WriteFileBytes(dir.File("a.bin"), file));
    std::unique_ptr<FileHandle> handle = OpenToRead(dir.WidePath("a.bin"));
    ASSERT_TRUE(handle);
    std::mt19937 random(7);
    int64_t at = 0;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(at));
      const uint32_t pick = random() % 10;
      if (pick < 7) {
        const size_t wanted = kReads[random() % (sizeof kReads / sizeof kReads[0])];
        const Expected expected = ReadOf(file, at, wanted);
        Bytes got(wanted);
        const size_t read = handle->Read(got.data(), wanted);
        got.resize(read);
        ASSERT_TRUE(got == expected.bytes) << "read of " << wanted;
        ASSERT_EQ(handle->AtEnd(), expected.atEnd) << "read of " << wanted;
        at += static_cast<int64_t>(read);
      } else {
        const int origin = pick == 7 ? SEEK_SET : pick == 8 ? SEEK_CUR : SEEK_END;
        const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? at : file.size();
        const int64_t target = static_cast<int64_t>(random() % (size + 9000));
        ASSERT_TRUE(handle->Seek(target - base, origin));
        EXPECT_FALSE(handle->AtEnd()) << "a seek forgets the end";
        at = target;
      }
      ASSERT_EQ(handle->Tell(), at);
    }
    EXPECT_FALSE(handle->Seek(-1, SEEK_SET)) << "a position before the start was taken";
    EXPECT_EQ(handle->Tell(), at);
    EXPECT_EQ(handle->Size(), static_cast<int64_t>(size));
  }
}

TEST(ReadHandle, RefusesToWriteAndLeavesTheFileAsItWas) {
  TempDir dir;
  const Bytes file = Noise(1000, 1);
  ASSERT_TRUE(WriteFileBytes(dir.File("a.bin"), file));
  std::unique_ptr<FileHandle> handle = OpenToRead(dir.WidePath("a.bin"));
  ASSERT_TRUE(handle);
  const char bytes[] = "xyz";
  EXPECT_EQ(handle->Write(bytes, 3), 0u);
  EXPECT_NE(handle->LastError(), 0u);
  EXPECT_FALSE(handle->Truncate(10));
  EXPECT_FALSE(handle->Reserve(5000));
  EXPECT_FALSE(handle->Sync());
  EXPECT_FALSE(handle->Publish());
  EXPECT_TRUE(handle->Close());
  EXPECT_TRUE(ReadFileBytes(dir.File("a.bin")) == file);
}

// Nothing is asked of what stands at the path beside the open: a folder is told by its first
// read or its status (Windows opens no folder as a file at all).
TEST(ReadHandle, AFolderIsNoFileByItsFirstReadAndItsStatus) {
  TempDir dir;
  fs::create_directory(fs::u8path(dir.File("folder.flac")));
  Failure why;
  std::unique_ptr<FileHandle> handle = OpenToRead(dir.WidePath("folder.flac"), &why);
  if (!handle) {
    EXPECT_EQ(why.reason, TagReasonNotAFile);
    return;
  }
  char byte = 0;
  EXPECT_EQ(handle->Read(&byte, 1), 0u);
  EXPECT_EQ(ReasonForSystemError(handle->LastError()), TagReasonNotAFile);
  FileStatus status;
  ASSERT_TRUE(handle->Status(status));
  EXPECT_FALSE(status.regular);
}

TEST(ReadHandle, ANamedPipeOpensWithoutWaitingAndIsNoFile) {
  if (kIsWindows) GTEST_SKIP() << "no named pipes in the file system there";
  TempDir dir;
  ASSERT_TRUE(MakeNamedPipe(dir.File("pipe.flac")));
  std::unique_ptr<FileHandle> handle = OpenToRead(dir.WidePath("pipe.flac"));
  ASSERT_TRUE(handle);
  char byte = 0;
  EXPECT_EQ(handle->Read(&byte, 1), 0u);
  EXPECT_EQ(ReasonForSystemError(handle->LastError()), TagReasonNotAFile);
  FileStatus status;
  ASSERT_TRUE(handle->Status(status));
  EXPECT_FALSE(status.regular);
}

// The journal's name comes from the open file: every spelling of the path gives the one the
// path itself gives.
TEST(ReadHandle, NamesTheFileAsItsCanonicalPathDoes) {
  TempDir dir;
  fs::create_directory(fs::u8path(dir.File("music")));
  ASSERT_TRUE(WriteFileBytes(dir.File("music/song.flac"), Noise(10, 2)));
  std::vector<std::string> spellings = {dir.File("music/song.flac"),
                                        dir.File("music/../music/song.flac")};
  if (!kIsWindows) {
    std::error_code error;
    fs::create_directory_symlink(fs::u8path(dir.File("music")), fs::u8path(dir.File("link")),
                                 error);
    if (!error) spellings.push_back(dir.File("link/song.flac"));
  }
  Utf16String want;
  ASSERT_TRUE(CanonicalPath(dir.WidePath("music/song.flac").c_str(), want, nullptr));
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    Utf16String absolute, canonical;
    ASSERT_TRUE(AbsolutePath(Utf16FromUtf8(spelling).c_str(), absolute, nullptr));
    std::unique_ptr<FileHandle> handle = OpenToRead(absolute);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->CanonicalPath(absolute, canonical, nullptr));
    EXPECT_EQ(Utf16ToUtf8(canonical.data(), canonical.size()),
              Utf16ToUtf8(want.data(), want.size()));
  }
}

// A file whose name went while it was open has no name to look beside: the handle says so as
// the path does, rather than naming what /proc makes of it.
TEST(ReadHandle, AFileWhoseNameWentHasNoCanonicalPath) {
  if (kIsWindows) GTEST_SKIP() << "an open file keeps its name there";
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("song.flac"), Noise(10, 3)));
  std::unique_ptr<FileHandle> handle = OpenToRead(dir.WidePath("song.flac"));
  ASSERT_TRUE(handle);
  fs::remove(fs::u8path(dir.File("song.flac")));
  Utf16String canonical;
  Failure why;
  EXPECT_FALSE(handle->CanonicalPath(dir.WidePath("song.flac"), canonical, &why));
  EXPECT_EQ(why.reason, TagReasonNotFound);
}

TEST(ReadHandle, ItsSharedLockKeepsAWriterOutUntilItCloses) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("a.bin"), Noise(10, 4)));
  std::unique_ptr<FileHandle> reader = OpenToRead(dir.WidePath("a.bin"));
  std::unique_ptr<FileHandle> other = OpenToRead(dir.WidePath("a.bin"));
  std::unique_ptr<FileHandle> writer =
      SystemFileSystem().Open(dir.WidePath("a.bin"), OpenMode::kUpdate);
  ASSERT_TRUE(reader && other && writer);
  ASSERT_EQ(reader->Lock(false, false), LockResult::kLocked);
  EXPECT_EQ(other->Lock(false, false), LockResult::kLocked) << "readers exclude each other";
  other.reset();
  EXPECT_EQ(writer->Lock(true, false), LockResult::kBusy);
  EXPECT_TRUE(reader->Close());
  EXPECT_EQ(writer->Lock(true, false), LockResult::kLocked);
}

}  // namespace
