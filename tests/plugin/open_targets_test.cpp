// What OpenFile cannot load, through the exports, a row per target: the open fails with its
// reason, reads then give no value, and a host that writes back every field it showed (a tag
// dialog's OK) and closes is refused, once the obstacle is gone as well, so that no byte of the
// target, nor of the file the object had open before, changes and nothing new appears beside
// them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "com_test_support.h"
#include "core/tag_table.h"
#include "file_holders.h"
#include "file_permissions.h"
#include "reason_readback.h"
#include "support/byte_order.h"
#include "support/fault_conditions.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSamples = 4096;
constexpr uint8_t kLastBlockFlag = 0x80;
constexpr uint8_t kPaddingType = 1;

// Tags that a write-back wrongly taken for edits would wipe.
const std::vector<std::string> kSongTags = {"ARTIST=Someone", "TITLE=Something", "TRACKNUMBER=3",
                                            "RATING=4", "MOOD=calm"};

FlacFixture TaggedSong() {
  return FlacFixture().Comments(kSongTags).Padding(256).Picture(3, PngImage(4, 3)).Audio(kSamples);
}

// A block header: type, the last-block flag, a 24-bit length.
Bytes BlockHeader(uint8_t type, bool last, uint32_t length) {
  Bytes header = {static_cast<uint8_t>(type | (last ? kLastBlockFlag : 0))};
  PutBigEndian(header, length, 3);
  return header;
}

// "fLaC", then STREAMINFO and the comment block of a real file, in that order, the comment
// block with the given header (its length may run past the end of the bytes).
Bytes MarkerStreamInfoAndComments(bool commentsLast, uint32_t commentLength) {
  const FlacChain chain = ReadBlockChain(FlacFixture().Comments(kSongTags).Build());
  Bytes file = {'f', 'L', 'a', 'C'};
  for (const Bytes& part :
       {BlockHeader(chain.blocks.at(0).type, false, chain.blocks.at(0).length),
        chain.blocks.at(0).body, BlockHeader(chain.blocks.at(1).type, commentsLast, commentLength),
        chain.blocks.at(1).body}) {
    file.insert(file.end(), part.begin(), part.end());
  }
  return file;
}

// The comment block's own length.
uint32_t CommentBlockLength() {
  return ReadBlockChain(FlacFixture().Comments(kSongTags).Build()).blocks.at(1).length;
}

// The Ogg FLAC stream of libFLAC's encoder, or of the flac tool where libFLAC has no Ogg.
Bytes OggFlacStream(const TempDir& dir) {
  Bytes stream = OggFlacFile(kSamples, kSongTags);
  if (!stream.empty()) return stream;
  const std::string raw = dir.File("samples.raw"), ogg = dir.File("samples.oga");
  if (!WriteFileBytes(raw, Pattern(kSamples * 2, 0x11))) return {};
  const bool made = RunTool(
      "flac --ogg --silent --force-raw-format --endian=little --sign=signed --channels=1 "
      "--bps=16 --sample-rate=44100 -o \"" +
      ogg + "\" \"" + raw + "\"");
  stream = made ? ReadFileBytes(ogg) : Bytes();
  std::error_code error;
  fs::remove(fs::u8path(raw), error);
  fs::remove(fs::u8path(ogg), error);
  return stream;
}

// Everything beneath a folder, by relative path; no link is followed and nothing is opened.
std::set<std::string> NamesBeneath(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  const fs::path root = fs::u8path(folder);
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    names.insert(it->path().lexically_relative(root).u8string());
  }
  return names;
}

// Switches the process's current folder for a scope, so that a relative path (the empty one
// included) and whatever a call makes beside it stay in the scratch folder.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder) : previous_(fs::current_path()) {
    fs::current_path(fs::u8path(folder));
  }
  ~CurrentFolder() {
    std::error_code error;
    fs::current_path(previous_, error);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path previous_;
};

// What a row sets up. The holders keep the file held until `Lift()`.
struct Scene {
  Utf16String path;              // what the host passes to OpenFile
  std::string file;              // the file whose bytes must stay; empty where none is there
  Bytes bytes;                   // what it holds, as written before any access was taken away
  std::string skip;              // why the row cannot run on this system, by this user
  bool permissionBound = false;  // the open runs where file permissions bind (root as nobody)
  std::string unreadableProbe;   // before the open: a file that this identity must not read
  std::unique_ptr<ShareModeHolder> shareHolder;
  std::function<void()> lift;  // ends the condition, before the write-back

  void Lift() {
    if (shareHolder) shareHolder->Release();
    if (lift) lift();
  }
};

using Arrange = void (*)(const TempDir& dir, Scene& scene);

struct OpenTargetCase {
  const char* name;
  TagReason reason;
  Arrange arrange;
};

void PrintTo(const OpenTargetCase& row, std::ostream* out) {
  *out << row.name;
}

// A file of the given bytes named like a FLAC file.
void ArrangeFileOf(const TempDir& dir, Scene& scene, const Bytes& bytes) {
  scene.file = dir.File("song.flac");
  scene.path = dir.WidePath("song.flac");
  scene.bytes = bytes;
  if (!WriteFileBytes(scene.file, bytes)) scene.skip = "cannot write " + scene.file;
}

// Nothing at the path.
void ArrangeMissing(const TempDir& dir, Scene& scene) {
  scene.path = dir.WidePath("missing.flac");
}

// The empty path, with the scratch folder current.
void ArrangeEmptyPath(const TempDir&, Scene& scene) {
  scene.path.clear();
}

// A file of zero bytes.
void ArrangeZeroBytes(const TempDir& dir, Scene& scene) {
  ArrangeFileOf(dir, scene, Bytes());
}

// A PNG image named song.flac.
void ArrangePngImage(const TempDir& dir, Scene& scene) {
  ArrangeFileOf(dir, scene, PngImage(16, 16));
}

// A text file that holds the tags as lines.
void ArrangeTextFile(const TempDir& dir, Scene& scene) {
  const std::string text = "ARTIST=Someone\nTITLE=Something\n";
  ArrangeFileOf(dir, scene, Bytes(text.begin(), text.end()));
}

// An Ogg FLAC stream carrying the tags.
void ArrangeOggFlac(const TempDir& dir, Scene& scene) {
  const Bytes stream = OggFlacStream(dir);
  if (stream.empty()) {
    scene.skip = "no Ogg FLAC stream: libFLAC has no Ogg support and the flac tool is missing";
    return;
  }
  ArrangeFileOf(dir, scene, stream);
}

// A folder named song.flac with a FLAC file inside.
void ArrangeFolder(const TempDir& dir, Scene& scene) {
  scene.path = dir.WidePath("song.flac");
  std::error_code error;
  if (!fs::create_directory(fs::u8path(dir.File("song.flac")), error) ||
      !TaggedSong().WriteTo(dir.File("song.flac/inner.flac"))) {
    scene.skip = "cannot make the folder";
  }
}

// The null device by its Linux name.
void ArrangeDevNull(const TempDir&, Scene& scene) {
  if (kIsWindows) scene.skip = "/dev/null is the null device's name on Linux only";
  scene.path = UTF16_TEXT("/dev/null");
}

// The null device by its Windows name.
void ArrangeNulDevice(const TempDir&, Scene& scene) {
  if (!kIsWindows) scene.skip = "NUL names a device on Windows only";
  scene.path = UTF16_TEXT("NUL");
}

// The console by its Windows name.
void ArrangeConDevice(const TempDir&, Scene& scene) {
  if (!kIsWindows) scene.skip = "CON names a device on Windows only";
  scene.path = UTF16_TEXT("CON");
}

// A named pipe called song.flac, with no writer.
void ArrangeNamedPipe(const TempDir& dir, Scene& scene) {
  scene.path = dir.WidePath("song.flac");
  if (!MakeNamedPipe(dir.File("song.flac"))) scene.skip = "no named pipes in the file system here";
}

// A tagged FLAC file that nobody may open.
void ArrangeNoAccess(const TempDir& dir, Scene& scene) {
  ArrangeFileOf(dir, scene, TaggedSong().Build());
  if (!scene.skip.empty()) return;
  if (!DenyAllAccess(scene.file)) scene.skip = "cannot take the access to the file away";
  scene.permissionBound = true;
  scene.unreadableProbe = scene.file;
  const std::string file = scene.file;
  scene.lift = [file] { AllowAllAccess(file); };
}

// A tagged FLAC file that another program holds open with share mode 0.
void ArrangeShareModeZero(const TempDir& dir, Scene& scene) {
  if (!kIsWindows) {
    scene.skip = "share modes are a Windows matter";
    return;
  }
  ArrangeFileOf(dir, scene, TaggedSong().Build());
  scene.shareHolder = std::make_unique<ShareModeHolder>(scene.file);
  if (!scene.shareHolder->Held()) scene.skip = "cannot hold the file with share mode 0";
}

// STREAMINFO, then a comment block whose length, 1 MiB, runs far past the file's end.
void ArrangeCommentBlockPastEnd(const TempDir& dir, Scene& scene) {
  ArrangeFileOf(dir, scene, MarkerStreamInfoAndComments(true, 1u << 20));
}

// STREAMINFO, comments, then a last PADDING block of 2^24 - 1 bytes of which 100 are there.
void ArrangePaddingPastEnd(const TempDir& dir, Scene& scene) {
  Bytes file = MarkerStreamInfoAndComments(false, CommentBlockLength());
  const Bytes header = BlockHeader(kPaddingType, true, 0xFFFFFF);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), 100, 0);
  ArrangeFileOf(dir, scene, file);
}

const OpenTargetCase kOpenTargets[] = {
    {"Missing", TagReasonNotFound, ArrangeMissing},
    {"EmptyPath", TagReasonNotFound, ArrangeEmptyPath},
    {"ZeroBytes", TagReasonNotFlac, ArrangeZeroBytes},
    {"PngImage", TagReasonNotFlac, ArrangePngImage},
    {"TextFile", TagReasonNotFlac, ArrangeTextFile},
    {"OggFlac", TagReasonNotFlac, ArrangeOggFlac},
    {"Folder", TagReasonNotAFile, ArrangeFolder},
    {"DevNull", TagReasonNotAFile, ArrangeDevNull},
    {"NulDevice", TagReasonNotAFile, ArrangeNulDevice},
    {"ConDevice", TagReasonNotAFile, ArrangeConDevice},
    {"NamedPipe", TagReasonNotAFile, ArrangeNamedPipe},
    {"NoAccess", TagReasonAccessDenied, ArrangeNoAccess},
    {"ShareModeZero", TagReasonInUse, ArrangeShareModeZero},
    {"CommentBlockPastEnd", TagReasonDamagedMetadata, ArrangeCommentBlockPastEnd},
    {"PaddingPastEnd", TagReasonDamagedMetadata, ArrangePaddingPastEnd},
};

class OpenTargetTest : public PluginTest, public testing::WithParamInterface<OpenTargetCase> {
 protected:
  // What a host reads to fill a tag dialog: each field comes back with no value, because no
  // file is open. What went otherwise, field by field; empty when nothing did.
  static std::string ReadEveryField(ITagHandler& handler) {
    std::string faults;
    for (const TagInfo& tag : KnownTags()) {
      TagValueKind kind = 0;
      uint64_t value = 0;
      // The cover's size is asked first, without a buffer; the others fit in eight bytes.
      const bool cover = tag.tagClass == TagClass::kCover;
      uint32_t size = cover ? 0 : sizeof value;
      const TagResult result = handler.GetTagValue(tag.id, &kind, cover ? nullptr : &value, &size);
      NoteFault(faults, "GetTagValue", tag, result, TagResultNoValue, handler);
    }
    return faults;
  }

  // What a tag dialog's OK hands back for fields it showed empty: empty text for each text
  // field, no number, no cover; DURATION is read only and never written back. Each must be
  // refused, since no file is open.
  static std::string WriteBackEveryField(ITagHandler& handler) {
    std::string faults;
    const Utf16Char emptyText[] = {0};
    for (const TagInfo& tag : KnownTags()) {
      TagResult result = TagResultOk;
      switch (tag.tagClass) {
        case TagClass::kText:
          result = handler.SetTagValue(tag.id, TagValueKindText, emptyText, sizeof emptyText);
          break;
        case TagClass::kInteger:
        case TagClass::kCover:
          result = handler.SetTagValue(tag.id, TagValueKindInteger, nullptr, 0);
          break;
        default:
          continue;
      }
      NoteFault(faults, "SetTagValue", tag, result, TagResultFailed, handler);
    }
    return faults;
  }

  static void NoteFault(std::string& faults, const char* call, const TagInfo& tag, TagResult result,
                        TagResult expected, ITagHandler& handler) {
    const std::string reason = ReasonMismatch(ReadLastReason(handler), TagReasonNoFileOpen);
    if (result == expected && reason.empty()) return;
    faults += std::string("\n  ") + call + "(" + tag.name + ") gave " + std::to_string(result);
    if (!reason.empty()) faults += "; " + reason;
  }

  TempDir dir;
};

TEST_P(OpenTargetTest, OpenFailsWithItsReasonAndAWriteBackChangesNothing) {
  const OpenTargetCase& row = GetParam();
  const CurrentFolder inScratch(dir.Path());
  // The object had another file open first: a host reuses one object for many files.
  const std::string previous = dir.File("previous.flac");
  ASSERT_TRUE(TaggedSong().WriteTo(previous));
  Scene scene;
  row.arrange(dir, scene);
  if (!scene.skip.empty()) GTEST_SKIP() << scene.skip;
  const Bytes previousBefore = ReadFileBytes(previous);
  const std::set<std::string> namesBefore = NamesBeneath(dir.Path());

  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  ASSERT_EQ(handler->OpenFile(dir.WidePath("previous.flac").c_str()), TagResultOk);
  TagResult opened = TagResultOk;
  ReadReason why;
  std::string skip;
  const auto open = [&] {
    if (!scene.unreadableProbe.empty() && CanOpen(scene.unreadableProbe, false)) {
      skip = "file permissions do not bind this process (root, or wine run by root)";
      return;
    }
    opened = handler->OpenFile(scene.path.c_str());
    why = ReadLastReason(*handler);
  };
  if (scene.permissionBound) {
    if (!RunPermissionBound(open)) skip = "no identity that file permissions bind";
  } else {
    open();
  }
  if (!skip.empty()) {
    scene.Lift();
    handler.reset();
    GTEST_SKIP() << skip;
  }
  EXPECT_EQ(opened, TagResultFailed) << "OpenFile";
  EXPECT_EQ(ReasonMismatch(why, row.reason), "") << "after OpenFile";

  // Whatever stood in the way is gone now, as when a holder lets go while the dialog is open.
  scene.Lift();
  const std::string readFaults = ReadEveryField(*handler);
  EXPECT_TRUE(readFaults.empty()) << "reads after the failed open:" << readFaults;
  const std::string writeFaults = WriteBackEveryField(*handler);
  EXPECT_TRUE(writeFaults.empty()) << "the write-back after the failed open:" << writeFaults;
  EXPECT_EQ(handler->CloseFile(), TagResultFailed) << "CloseFile";
  EXPECT_TRUE(LastReasonIs(*handler, TagReasonNoFileOpen)) << "after CloseFile";
  handler.reset();

  if (!scene.file.empty()) {
    EXPECT_TRUE(ReadFileBytes(scene.file) == scene.bytes) << "the target's bytes changed";
  }
  EXPECT_TRUE(ReadFileBytes(previous) == previousBefore) << "the file opened before changed";
  EXPECT_EQ(NamesBeneath(dir.Path()), namesBefore) << "a file appeared or went";
}

INSTANTIATE_TEST_SUITE_P(Targets, OpenTargetTest, testing::ValuesIn(kOpenTargets), CaseName());

}  // namespace
