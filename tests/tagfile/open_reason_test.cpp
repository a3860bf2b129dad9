// Why an open, a read or a write did not do its work, as TagFile reports it: one row per
// reason TagFile can tell, each over a target described in one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/byte_order.h"
#include "support/fault_conditions.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/tag_edits.h"
#include "support/tags_without_row.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

namespace fs = std::filesystem;

struct OpenTarget {
  const char* name;
  TagReason reason;
  // Makes the target at `path`; false with `skip` set where it cannot be made.
  std::function<bool(const std::string& path, std::string& skip)> make;
  bool asAnotherUser = false;
};

std::vector<OpenTarget> OpenTargets() {
  return {
      {"Missing", TagReasonNotFound, [](const std::string&, std::string&) { return true; }},
      {"Folder", TagReasonNotAFile,
       [](const std::string& path, std::string&) {
         return fs::create_directory(fs::u8path(path));
       }},
      {"NamedPipe", TagReasonNotAFile,
       [](const std::string& path, std::string& skip) {
         return MakeNamedPipe(path) || (skip = "no named pipes here", false);
       }},
      {"Device", TagReasonNotAFile,
       [](const std::string& path, std::string& skip) {
         if (kIsWindows) return skip = "device names are the plug-in tests' matter", false;
         std::error_code error;
         fs::create_symlink("/dev/null", fs::u8path(path), error);
         return !error;
       }},
      {"ZeroBytes", TagReasonNotFlac,
       [](const std::string& path, std::string&) { return WriteFileBytes(path, {}); }},
      {"NotFlac", TagReasonNotFlac,
       [](const std::string& path, std::string&) { return WriteFileBytes(path, Bytes(64, 'z')); }},
      {"OggFlac", TagReasonNotFlac,
       [](const std::string& path, std::string& skip) {
         const Bytes ogg = OggFlacFile(4096, {"TITLE=t"});
         if (ogg.empty()) return skip = "libFLAC without Ogg", false;
         return WriteFileBytes(path, ogg);
       }},
      {"CutInsideTheComments", TagReasonDamagedMetadata,
       [](const std::string& path, std::string&) {
         Bytes file = FlacFixture().Comments({"TITLE=t", "ALBUM=a"}).Build();
         file.resize(file.size() - 6);
         return WriteFileBytes(path, file);
       }},
      {"NoReadAccess", TagReasonAccessDenied,
       [](const std::string& path, std::string& skip) {
         if (kIsWindows) return skip = "no permission bits on Windows", false;
         if (!FlacFixture().Comments({"TITLE=t"}).Audio(4096).WriteTo(path)) return false;
         fs::permissions(fs::u8path(path), fs::perms::none);
         return true;
       },
       true},
  };
}

class OpenFails : public ::testing::TestWithParam<OpenTarget> {};

TEST_P(OpenFails, WithItsReasonAndNoFileOpenAfterwards) {
  const OpenTarget& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("target.flac");
  std::string skip;
  if (!c.make(path, skip)) {
    if (!skip.empty()) GTEST_SKIP() << skip;
    FAIL() << "the target could not be made";
  }
  bool opened = true;
  TagReason reason = TagReasonNone;
  TagResult set = TagResultOk, get = TagResultOk;
  TagReason afterSet = TagReasonNone, afterGet = TagReasonNone, afterCommit = TagReasonNone;
  bool committed = true;
  const auto run = [&] {
    TagFile file;
    opened = file.Open(Utf16FromUtf8(path).c_str());
    reason = file.LastFailure().reason;
    uint32_t size = 0;
    get = file.GetTag(TagIdTitle, nullptr, nullptr, &size);
    afterGet = file.LastFailure().reason;
    set = PutText(file, TagIdTitle, "written back");
    afterSet = file.LastFailure().reason;
    committed = file.Commit();
    afterCommit = file.LastFailure().reason;
  };
  if (c.asAnotherUser) {
    if (!RunPermissionBound(run)) GTEST_SKIP() << "no identity here that permissions bind";
  } else {
    run();
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(reason, c.reason);
  EXPECT_EQ(get, TagResultNoValue);
  EXPECT_EQ(afterGet, TagReasonNoFileOpen);
  EXPECT_EQ(set, TagResultFailed);
  EXPECT_EQ(afterSet, TagReasonNoFileOpen);
  EXPECT_FALSE(committed);
  EXPECT_EQ(afterCommit, TagReasonNoFileOpen);
}

INSTANTIATE_TEST_SUITE_P(Targets, OpenFails, ::testing::ValuesIn(OpenTargets()),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged metadata names its block and where its header lies, when a block runs past the end.
TEST(OpenFails, DamageIsLocatedAtTheBlockThatRunsPastTheEnd) {
  TempDir dir;
  const std::string path = dir.File("cut.flac");
  Bytes file = FlacFixture().Id3v2(16).Comments({"TITLE=t", "ALBUM=a"}).Build();
  const FlacLayout layout = ParseLayout(file);
  ASSERT_TRUE(layout.valid);
  ASSERT_GE(layout.blocks.size(), 2u);
  ASSERT_EQ(layout.blocks[1].type, 4);
  file.resize(file.size() - 6);
  ASSERT_TRUE(WriteFileBytes(path, file));
  TagFile tagFile;
  EXPECT_FALSE(tagFile.Open(Utf16FromUtf8(path).c_str()));
  EXPECT_EQ(tagFile.LastFailure().reason, TagReasonDamagedMetadata);
  EXPECT_EQ(tagFile.LastFailure().block, 1);
  // The comment block's header follows the ID3v2 tag, the marker and STREAMINFO.
  EXPECT_EQ(tagFile.LastFailure().offset,
            static_cast<int64_t>(layout.prefixSize + 4 + 4 + layout.blocks[0].length));
  EXPECT_NE(FailureText(tagFile.LastFailure()).find("block 1"), std::string::npos);
}

// A length inside a block's contents that runs past the block, in a second block (after
// STREAMINFO) that libFLAC cannot read: the failure names the block and that length's field.
struct InnerDamage {
  const char* name;
  uint8_t type;
  Bytes body;
  int64_t field;  // where the overrunning length lies in the body
};

// A front cover's body with the MIME and data lengths as given, whatever bytes follow them.
Bytes PictureBody(uint32_t mimeLength, const std::string& mime, uint32_t dataLength,
                  const Bytes& data) {
  Bytes body;
  PutBigEndian(body, 3, 4);
  PutBigEndian(body, mimeLength, 4);
  body.insert(body.end(), mime.begin(), mime.end());
  if (mimeLength > mime.size()) return body;
  PutBigEndian(body, 0, 4);  // no description
  for (const uint32_t field : {1u, 1u, 8u, 0u}) PutBigEndian(body, field, 4);
  PutBigEndian(body, dataLength, 4);
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

std::vector<InnerDamage> InnerDamages() {
  return {
      // A MIME length of 500 where 9 bytes follow.
      {"PictureMimeType", 6, PictureBody(500, "image/png", 0, {}), 4},
      // Data of 256 bytes where 2 follow, after a MIME type of 1 byte and 20 of fields.
      {"PictureData", 6, PictureBody(1, "x", 256, {0xAB, 0xCD}), 4 + 4 + 1 + 4 + 16},
  };
}

void PrintTo(const InnerDamage& damage, std::ostream* out) {
  *out << damage.name;
}

class InnerDamageFails : public ::testing::TestWithParam<InnerDamage> {};

TEST_P(InnerDamageFails, NamesTheBlockAndTheLengthThatOverrunsIt) {
  const InnerDamage& damage = GetParam();
  TempDir dir;
  const std::string path = dir.File("song.flac");
  const Bytes file =
      FlacFixture().Block(damage.type, damage.body).Comments({"TITLE=t"}).Audio(4096).Build();
  ASSERT_TRUE(WriteFileBytes(path, file));
  TagFile tagFile;
  EXPECT_FALSE(tagFile.Open(Utf16FromUtf8(path).c_str()));
  EXPECT_EQ(tagFile.LastFailure().reason, TagReasonDamagedMetadata);
  EXPECT_EQ(tagFile.LastFailure().block, 1);
  // "fLaC", STREAMINFO's header and 34 bytes, the damaged block's header.
  EXPECT_EQ(tagFile.LastFailure().offset, 4 + 4 + 34 + 4 + damage.field);
  EXPECT_TRUE(ReadFileBytes(path) == file) << "the file changed";
}

INSTANTIATE_TEST_SUITE_P(Blocks, InnerDamageFails, ::testing::ValuesIn(InnerDamages()),
                         [](const auto& info) { return std::string(info.param.name); });

// Before any open there is nothing to commit: a commit succeeds, twice, and touches nothing.
TEST(NoOpenYet, CommitHasNothingToDo) {
  TagFile file;
  EXPECT_TRUE(file.Commit());
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(file.LastFailure().reason, TagReasonNone);
}

// The reasons of the value calls, each beside its result code.
struct ValueCall {
  const char* name;
  std::function<TagResult(TagFile&)> call;
  TagResult result;
  TagReason reason;
};

std::vector<ValueCall> ValueCalls() {
  static const char16_t kText[] = u"text";
  static const uint32_t kNumber = 7;
  // Starts as a PNG does, and ends before its header.
  static const uint8_t kNoImage[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
  return {
      {"GetAbsentTag",
       [](TagFile& f) {
         uint32_t size = 0;
         return f.GetTag(TagIdMood, nullptr, nullptr, &size);
       },
       TagResultNoValue, TagReasonNoValue},
      {"GetUnknownId",
       [](TagFile& f) {
         uint32_t size = 0;
         return f.GetTag(IdPastEveryRow(), nullptr, nullptr, &size);
       },
       TagResultNotHandled, TagReasonNoSuchTag},
      {"SetTextAsInteger",
       [](TagFile& f) { return f.SetTag(TagIdTitle, TagValueKindInteger, kText, 8); },
       TagResultWrongKind, TagReasonWrongKind},
      {"SetIntegerAsText",
       [](TagFile& f) { return f.SetTag(TagIdTrackNumber, TagValueKindText, &kNumber, 4); },
       TagResultUnsupported, TagReasonWrongKind},
      {"SetDuration",
       [](TagFile& f) { return f.SetTag(TagIdDuration, TagValueKindInteger, &kNumber, 4); },
       TagResultNotHandled, TagReasonNoSuchTag},
      {"SetUnknownId",
       [](TagFile& f) { return f.SetTag(IdPastEveryRow(), TagValueKindText, kText, 8); },
       TagResultUnsupported, TagReasonNoSuchTag},
      {"SetCoverWithAnUnreadableHeader",
       [](TagFile& f) {
         return f.SetTag(TagIdCover, TagValueKindInteger, kNoImage, sizeof kNoImage);
       },
       TagResultUnsupported, TagReasonValueNotAllowed},
      {"SetTextTooLarge",
       [](TagFile& f) { return f.SetTag(TagIdTitle, TagValueKindText, kText, 1u << 24); },
       TagResultUnsupported, TagReasonValueNotAllowed},
      {"RemoveAbsentTag",
       [](TagFile& f) { return f.SetTag(TagIdMood, TagValueKindText, nullptr, 0); },
       TagResultNoValue, TagReasonNoValue},
      {"SetTitle", [](TagFile& f) { return f.SetTag(TagIdTitle, TagValueKindText, kText, 8); },
       TagResultOk, TagReasonNone},
  };
}

class ValueReason : public ::testing::TestWithParam<ValueCall> {};

TEST_P(ValueReason, IsSetBesideTheResult) {
  const ValueCall& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(
      FlacFixture().Comments({"TITLE=t"}).Padding(100).Audio(4096).WriteTo(dir.File("a.flac")));
  TagFile file;
  ASSERT_TRUE(file.Open(dir.WidePath("a.flac").c_str()));
  EXPECT_EQ(c.call(file), c.result);
  EXPECT_EQ(file.LastFailure().reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Calls, ValueReason, ::testing::ValuesIn(ValueCalls()),
                         [](const auto& info) { return std::string(info.param.name); });

// What a commit that succeeded did, and that a failed one names its reason.
TEST(CommitOutcome, SaysWhatTheCommitDid) {
  TempDir dir;
  const std::string path = dir.File("a.flac");
  ASSERT_TRUE(FlacFixture().Comments({"TITLE=t"}).Padding(100).Audio(4096).WriteTo(path));
  TagFile file;
  ASSERT_TRUE(file.Open(Utf16FromUtf8(path).c_str()));
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(file.LastCommitOutcome(), TagCommitNothingToWrite);
  SetText(file, TagIdTitle, "t");
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(file.LastCommitOutcome(), TagCommitNothingToWrite);
  SetText(file, TagIdTitle, "u");
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(file.LastCommitOutcome(), TagCommitInPlace);
  SetText(file, TagIdTitle, std::string(500, 'v'));
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(file.LastCommitOutcome(), TagCommitRewritten);
  EXPECT_EQ(file.LastFailure().reason, TagReasonNone);
  fs::remove(fs::u8path(path));
  SetText(file, TagIdTitle, "w");
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.LastFailure().reason, TagReasonNotFound);
}

}  // namespace
