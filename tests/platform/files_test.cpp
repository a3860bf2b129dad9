// File services by UTF-16 path: exclusive creation, removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Copies the characters without a terminator: "abc" gives three bytes, which can be compared
// directly with what a file holds.
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(OpenFileStream, OpensNamesOutsideAsciiAndOutsideTheBmp) {
  TempDir dir;
  // Holds UTF-8 sequences of two, three and four bytes; the four-byte one lies outside the BMP and
  // needs a surrogate pair in UTF-16.
  const std::string name = "caf\xC3\xA9 \xE9\x9F\xB3 \xF0\x9F\x8E\xB5.flac";
  ASSERT_TRUE(WriteFileBytes(dir.File(name), Text("abc")));
  FILE* stream = OpenFileStream(dir.WidePath(name).c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  // One byte more than is read, and zeroed, so the three bytes end in a terminator for the
  // std::string below.
  char buffer[4] = {};
  EXPECT_EQ(std::fread(buffer, 1, 3, stream), 3u);
  EXPECT_EQ(std::string(buffer), "abc");
  std::fclose(stream);
}

TEST(OpenFileStream, MissingFileOpensNothing) {
  TempDir dir;
  EXPECT_EQ(OpenFileStream(dir.WidePath("absent.flac").c_str(), "rb"), nullptr);
  // "r+b" allows writing but, like "rb", must not create the file.
  EXPECT_EQ(OpenFileStream(dir.WidePath("absent.flac").c_str(), "r+b"), nullptr);
}

TEST(OpenFileStream, PathWithUnpairedSurrogateOpensNothing) {
  if (kIsWindows) GTEST_SKIP() << "Windows names may hold unpaired surrogates";
  TempDir dir;
  Utf16String path = dir.WidePath("x");
  // A high surrogate as the last unit has no partner after it, so the path has no valid UTF-8
  // form.
  path.back() = static_cast<Utf16Char>(0xD800);
  FILE* stream = OpenFileStream(path.c_str(), "wb");
  EXPECT_EQ(stream, nullptr);
  if (stream) std::fclose(stream);
  // "wb" creates files, so the empty folder shows that none was made under a substitute name
  // either.
  EXPECT_TRUE(fs::is_empty(fs::u8path(dir.Path())));
}

TEST(OpenFileStream, DirectoryOpensNothing) {
  TempDir dir;
  fs::create_directory(fs::u8path(dir.File("folder.flac")));
  // Both modes matter: on Linux a plain fopen opens a directory for "rb" and refuses it only for
  // "r+b".
  for (const char* mode : {"rb", "r+b"}) {
    FILE* stream = OpenFileStream(dir.WidePath("folder.flac").c_str(), mode);
    EXPECT_EQ(stream, nullptr) << mode;
    if (stream) std::fclose(stream);
  }
}

TEST(OpenFileStream, NamedPipeOpensNothingInsteadOfBlocking) {
  if (kIsWindows) GTEST_SKIP() << "no named pipes in the file system there";
  TempDir dir;
  ASSERT_TRUE(MakeNamedPipe(dir.File("pipe.flac")));
  // Nobody opens the pipe's other end, so a plain blocking open for reading would hang the test
  // rather than fail it.
  for (const char* mode : {"rb", "r+b"}) {
    FILE* stream = OpenFileStream(dir.WidePath("pipe.flac").c_str(), mode);
    EXPECT_EQ(stream, nullptr) << mode;
    if (stream) std::fclose(stream);
  }
}

TEST(CreateNewFileStream, RefusesAnExistingFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("taken"), Text("keep")));
  EXPECT_EQ(CreateNewFileStream(dir.WidePath("taken").c_str()), nullptr);
  // The refusal must come before any truncation, so the old content is read back too.
  EXPECT_EQ(ReadFileBytes(dir.File("taken")), Text("keep"));
}

TEST(CreateNewFileStream, CreatesAFreshFile) {
  TempDir dir;
  FILE* stream = CreateNewFileStream(dir.WidePath("new").c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fwrite("xyz", 1, 3, stream), 3u);
  // Runs while the stream is open, since fwrite may have left the bytes in stdio's buffer.
  EXPECT_TRUE(FlushToDisk(stream));
  std::fclose(stream);
  EXPECT_EQ(ReadFileBytes(dir.File("new")), Text("xyz"));
}

TEST(CreateNewFileStream, RefusesASymbolicLinkAndLeavesItsTarget) {
  if (kIsWindows) GTEST_SKIP() << "symbolic links need privileges there";
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("victim"), Text("precious")));
  fs::create_symlink(dir.File("victim"), dir.File("link"));
  EXPECT_EQ(CreateNewFileStream(dir.WidePath("link").c_str()), nullptr);
  // Removal must take the link itself; the victim is read last, so that check covers both the
  // refused creation and the removal.
  EXPECT_TRUE(RemoveFileAt(dir.WidePath("link").c_str()));
  EXPECT_FALSE(PathExists(dir.WidePath("link").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("victim")), Text("precious"));
}

TEST(PathExists, SeesADanglingLink) {
  if (kIsWindows) GTEST_SKIP() << "symbolic links need privileges there";
  TempDir dir;
  fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
  // The link's target never exists, so a check that followed links would give false here.
  EXPECT_TRUE(PathExists(dir.WidePath("dangling").c_str()));
  EXPECT_FALSE(PathExists(dir.WidePath("nowhere").c_str()));
}

}  // namespace
