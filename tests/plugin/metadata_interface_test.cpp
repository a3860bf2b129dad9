// ITagMetadata through the module as a host drives it: every comment and picture of real FLAC
// files read, edited beside ITagHandler on one open file, committed, and read back from the
// bytes, by metaflac and by mutagen; every other byte stays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "allocation_probe.h"
#include "com_test_support.h"
#include "reason_readback.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"
#include "tessary_metadata_c.h"

namespace {

// The name keeps its spelling, so a comparison also notices when an edit changes only the case of
// a name.
struct Entry {
  std::string name, value;
};
using Entries = std::vector<Entry>;

// One "NAME=value" line for each entry, the same form metaflac exports and the mutagen script
// prints, so the texts can be compared directly. Order, repeats and case all count.
std::string Joined(const Entries& entries) {
  std::string text;
  for (const Entry& e : entries) text += e.name + "=" + e.value + "\n";
  return text;
}

Entries Split(const std::vector<std::string>& lines) {
  Entries entries;
  for (const std::string& line : lines) {
    // The first '=' splits the line, so a value may contain more of them. "X Y=z" gives the name
    // "X Y" and the value "z", and "TITLE=" gives an empty value.
    const size_t equals = line.find('=');
    entries.push_back({line.substr(0, equals), line.substr(equals + 1)});
  }
  return entries;
}

// The expected results, written from the interface's contract alone.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast matters: std::tolower() is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Puts the new values where the first match stood and drops the later matches. ARTIST=First,
// title=Song, Artist=Second, COMPOSER=C, artist=Third, set to X, Y and an empty value under
// "artist", becomes ARTIST=X, ARTIST=Y, ARTIST=, title=Song, COMPOSER=C.
void ModelSet(Entries& list, const std::string& name, const std::vector<std::string>& values) {
  Entries out;
  bool placed = false;
  for (const Entry& e : list) {
    if (!SameName(e.name, name)) {
      out.push_back(e);
    } else if (!placed) {
      // The new entries take the spelling of the match they replace, not the spelling the caller
      // passed.
      for (const std::string& v : values) out.push_back({e.name, v});
      placed = true;
    }
  }
  // Without a match the values go to the end of the list, under the name as the caller spelled it.
  if (!placed) {
    for (const std::string& v : values) out.push_back({name, v});
  }
  list = out;
}

void ModelRemove(Entries& list, const std::string& name) {
  // With an empty value list the first match yields no entries and the others are dropped. A name
  // that is not there leaves the list as it was.
  ModelSet(list, name, {});
}

// Reads a text in the interface's two steps: a call without a buffer gives the size in bytes, a
// second one fills a buffer of that size. The size counts no terminator, so it is the string's
// length as it stands. When the first call fails, its result goes back to the caller with an empty
// string.
std::string Utf8Of(const std::function<TagResult(void*, uint32_t*)>& read, TagResult& result) {
  uint32_t size = 0;
  result = read(nullptr, &size);
  if (result != TagResultOk) return std::string();
  std::string text(size, '\0');
  // The second call gets its own variable because it writes the size back; both calls must report
  // the same one.
  uint32_t capacity = size;
  // An empty text has no byte to point at, so it is fetched with a null buffer again.
  result = read(size != 0 ? &text[0] : nullptr, &capacity);
  EXPECT_EQ(capacity, size);
  return text;
}

// Every comment through ITagMetadata, read once in UTF-8 and once in UTF-16.
Entries ReadComments(ITagMetadata& meta) {
  uint32_t count = 0;
  // These expectations are not fatal: a failed read is reported, and the entry still goes into the
  // list, where the caller's comparison shows what came out.
  EXPECT_EQ(meta.GetCommentCount(&count), TagResultOk);
  Entries entries;
  for (uint32_t i = 0; i < count; ++i) {
    TagResult r1 = TagResultOk, r2 = TagResultOk;
    const std::string name =
        Utf8Of([&](void* b, uint32_t* s) { return meta.GetCommentName(i, TagTextUtf8, b, s); }, r1);
    const std::string value = Utf8Of(
        [&](void* b, uint32_t* s) { return meta.GetCommentValue(i, TagTextUtf8, b, s); }, r2);
    EXPECT_EQ(r1, TagResultOk);
    EXPECT_EQ(r2, TagResultOk);
    TagResult r3 = TagResultOk;
    // Utf8Of() only moves bytes, so it can carry UTF-16 as well. The size is in bytes and is
    // divided by the width of one unit before the text is converted back and compared with the
    // UTF-8 reading.
    const std::string wide = Utf8Of(
        [&](void* b, uint32_t* s) { return meta.GetCommentValue(i, TagTextUtf16, b, s); }, r3);
    EXPECT_EQ(Narrow(Utf16String(reinterpret_cast<const Utf16Char*>(wide.data()),
                                 wide.size() / sizeof(Utf16Char))),
              value);
    entries.push_back({name, value});
  }
  return entries;
}

// A file without a comment block is expected to give an empty vendor with TagResultOk, not an
// error.
std::string Vendor(ITagMetadata& meta) {
  TagResult result = TagResultOk;
  const std::string vendor =
      Utf8Of([&](void* b, uint32_t* s) { return meta.GetVendor(TagTextUtf8, b, s); }, result);
  EXPECT_EQ(result, TagResultOk);
  return vendor;
}

TagResult SetList(ITagMetadata& meta, const std::string& name,
                  const std::vector<std::string>& values) {
  // The pointers borrow the text of `values`, which outlives the call. An empty string in the list
  // is still a value of its own, as the "SetList" operation uses it.
  std::vector<const void*> pointers;
  for (const std::string& v : values) pointers.push_back(v.c_str());
  return meta.SetComment(TagTextUtf8, name.c_str(), pointers.data(),
                         static_cast<uint32_t>(pointers.size()));
}

// A host's step and what it does to the expected comments.
struct Step {
  // Each step receives both interfaces of the one object, so a list of steps can switch between
  // them in the middle of a session.
  std::function<TagResult(ITagHandler&, ITagMetadata&)> call;
  // Applies the same edit to the expected list, independently of the plug-in.
  std::function<void(Entries&)> model;
  // The result wanted when the step leaves the comments as they were; a step that changes them
  // must give TagResultOk whatever stands here.
  TagResult expected = TagResultOk;
};

Step SetListStep(const std::string& name, const std::vector<std::string>& values) {
  // The lambdas capture copies, because the arguments are gone by the time the test runs the step.
  return {[=](ITagHandler&, ITagMetadata& m) { return SetList(m, name, values); },
          [=](Entries& e) { ModelSet(e, name, values); }};
}
Step AddStep(const std::string& name, const std::string& value) {
  return {[=](ITagHandler&, ITagMetadata& m) {
            return m.AddComment(TagTextUtf8, name.c_str(), value.c_str());
          },
          [=](Entries& e) {
            e.push_back({name, value});
          }};
}
Step RemoveStep(const std::string& name, TagResult expected = TagResultOk) {
  // The removal tests pass TagResultNoValue, which applies on a layout that lacks the name.
  return {[=](ITagHandler&, ITagMetadata& m) { return m.RemoveComment(TagTextUtf8, name.c_str()); },
          [=](Entries& e) { ModelRemove(e, name); }, expected};
}
Step RemoveAllStep() {
  // Clearing an already empty list is expected to succeed, so this step keeps the default result,
  // unlike the removal of a missing name.
  return {[](ITagHandler&, ITagMetadata& m) { return m.RemoveAllComments(); },
          [](Entries& e) { e.clear(); }};
}
// ITagHandler's text write: the name's comments become this one value.
Step HandlerSetStep(TagId id, const std::string& field, const std::string& value) {
  return {[=](ITagHandler& h, ITagMetadata&) { return WriteTextTag(h, id, value); },
          [=](Entries& e) { ModelSet(e, field, {value}); }};
}
Step HandlerRemoveStep(TagId id, const std::string& field) {
  return {[=](ITagHandler& h, ITagMetadata&) {
            // A null value of size 0 clears the field. Here a field that was already missing still
            // counts as success, which differs from RemoveComment().
            return h.SetTagValue(id, TagValueKindText, nullptr, 0);
          },
          [=](Entries& e) { ModelRemove(e, field); }};
}

struct Layout {
  std::string name;
  std::vector<std::string> comments;  // none: the file has no comment block
  // Separates a block that holds a vendor and no comments from no block at all; `comments` is
  // empty in both cases.
  bool hasBlock;
};

// The starting points differ in what an edit can trip over: repeated names in mixed case, names
// the host's own fields do not cover, a name with a space, empty values beside full ones, and
// files with nothing to edit, with and without a block.
std::vector<Layout> Layouts() {
  return {
      {"RepeatsInMixedCase",
       {"ARTIST=First", "title=Song", "Artist=Second", "COMPOSER=C", "artist=Third"},
       true},
      {"NamesOutsideTheHosts",
       {"LYRICS=la la", "REPLAYGAIN_TRACK_GAIN=-3.10 dB", "DESCRIPTION=d", "TITLE=t", "X Y=z"},
       true},
      {"EmptyValues", {"TITLE=", "COMMENT=", "ARTIST=a", "ARTIST="}, true},
      {"VendorOnly", {}, true},
      {"NoCommentBlock", {}, false},
  };
}

struct Operation {
  std::string name;
  std::vector<Step> steps;
};

// Each list runs on every layout. "MixedWithHandler" starting from an empty list ends as
// ARTIST=One, lyrics=l1, lyrics=l2, title=Back: the handler's artist replaces "Extra" in its
// place, and the title added last goes to the end because the earlier one was removed.
std::vector<Operation> Operations() {
  return {
      {"SetList", {SetListStep("artist", {"X", "Y", ""})}},
      {"SetListOfOneOutsideName", {SetListStep("Lyrics", {"new words"})}},
      {"Add", {AddStep("Artist", "Added"), AddStep("NEW_NAME", "n")}},
      {"Remove", {RemoveStep("ARTIST", TagResultNoValue), RemoveStep("title", TagResultNoValue)}},
      {"RemoveAll", {RemoveAllStep()}},
      {"RemoveAllThenAdd", {RemoveAllStep(), AddStep("TITLE", "only")}},
      {"MixedWithHandler",
       {HandlerSetStep(TagIdTitle, "TITLE", "From handler"), AddStep("ARTIST", "Extra"),
        SetListStep("lyrics", {"l1", "l2"}), HandlerSetStep(TagIdArtist, "ARTIST", "One"),
        HandlerRemoveStep(TagIdTitle, "TITLE"), AddStep("title", "Back")}},
  };
}

struct Case {
  std::string name;
  Layout layout;
  Operation operation;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Layout& l : Layouts()) {
    // Five layouts times seven operations make 35 cases, named like "VendorOnly_Add".
    for (const Operation& o : Operations()) cases.push_back({l.name + "_" + o.name, l, o});
  }
  return cases;
}

// Compared in full after the edits, so a commit that put another vendor in its place would fail
// the test.
const std::string kVendor = "reference libFLAC 1.3.4 20220220";

FlacFixture FileOf(const Layout& layout) {
  FlacFixture file;
  // Pictures stand both before the comment block and behind the padding, and an application block
  // carries bare bytes, so a commit that lost or reordered a neighbouring block would be noticed.
  file.Picture(4, PngImage(6, 5), "image/png", "back").Block(2, Bytes{0x61, 0x62, 0x63, 0x64});
  if (layout.hasBlock) file.Comments(layout.comments, kVendor);
  return file.Padding(2048).Picture(3, PngImage(4, 3), "image/png", "front").Audio(4096);
}

// The first interpreter that has mutagen; empty when none.
std::string MutagenPython() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    // The import itself is the probe: an interpreter without mutagen exits with an error, and the
    // next candidate gets its turn.
    if (RunTool(std::string(python) + " -c \"import mutagen.flac\" 2>/dev/null")) return python;
  }
  return std::string();
}

// Compares two versions of a file without their comment (type 4) and padding (type 1) blocks, the
// ones a comment edit may resize, move or add.
void ExpectOtherBytesKept(const Bytes& before, const Bytes& after) {
  // The last-block flag may move with the padding; the types, bodies and their order stay.
  std::vector<FlacBlock> old, now;
  for (const FlacBlock& b : ReadBlockChain(before).blocks) {
    if (b.type != 4 && b.type != 1) old.push_back(b);
  }
  for (const FlacBlock& b : ReadBlockChain(after).blocks) {
    if (b.type != 4 && b.type != 1) now.push_back(b);
  }
  // Fatal, because the loop below uses one index for both lists.
  ASSERT_EQ(old.size(), now.size());
  for (size_t i = 0; i < old.size(); ++i) {
    EXPECT_EQ(old[i].type, now[i].type) << "block " << i;
    EXPECT_EQ(old[i].body, now[i].body)
        << "block " << i << " other than comments and padding changed";
  }
  EXPECT_EQ(AudioRegion(before), AudioRegion(after)) << "the audio moved or changed";
}

// Checks the file with programs that share no code with the plug-in. Each tool is optional: where
// it is missing, its checks are left out and the rest of the test still counts.
void ExpectOraclesRead(const std::string& path, const Entries& expected, bool hasVendor) {
  if (RunTool("metaflac --version")) {
    std::string exported;
    ASSERT_TRUE(RunTool("metaflac --export-tags-to=- \"" + path + "\"", &exported));
    EXPECT_EQ(exported, Joined(expected)) << "as metaflac reads it";
    std::string vendor;
    ASSERT_TRUE(RunTool("metaflac --show-vendor-tag \"" + path + "\"", &vendor));
    // A file that began without a comment block has no original vendor to compare with, so its
    // vendor is left unchecked.
    if (hasVendor) {
      EXPECT_EQ(vendor, kVendor + "\n");
    }
    EXPECT_TRUE(DecodesWithMatchingMd5(path));
  }
  const std::string python = MutagenPython();
  if (python.empty()) return;
  std::string listed;
  // The script joins the pairs in the order mutagen lists them. `f.tags` is None for a file
  // without a comment block, and `or []` turns that into empty output. Writing encoded bytes to
  // the buffer keeps the console's encoding out of the comparison.
  ASSERT_TRUE(RunTool(python +
                          " -c \"import sys, mutagen.flac; f = mutagen.flac.FLAC(sys.argv[1]); "
                          "sys.stdout.buffer.write(''.join(k + '=' + v + '\\n' for k, v in "
                          "(f.tags or [])).encode())\" \"" +
                          path + "\"",
                      &listed));
  EXPECT_EQ(listed, Joined(expected)) << "as mutagen reads it";
}

class CommentTable : public PluginTest, public testing::WithParamInterface<Case> {
 protected:
  TempDir dir;
};

TEST_P(CommentTable, EditsReadBackEverywhereAndKeepEveryOtherByte) {
  const Case& c = GetParam();
  const std::string path = dir.File("song.flac");
  ASSERT_TRUE(FileOf(c.layout).WriteTo(path));
  // Taken before the plug-in opens the file; the later comparison of the other blocks and the
  // audio rests on it.
  const Bytes before = ReadFileBytes(path);
  ComPtr<ITagHandler> handler = NewHandler();
  ASSERT_TRUE(handler);
  void* raw = nullptr;
  ASSERT_EQ(handler->QueryInterface(IidTagMetadata, &raw), S_OK);
  ComPtr<ITagMetadata> meta(static_cast<ITagMetadata*>(raw));
  ASSERT_EQ(handler->OpenFile(dir.WidePath("song.flac").c_str()), TagResultOk);

  Entries expected = Split(c.layout.comments);
  // Fatal, because every later expectation builds on this list; if the load already differs, the
  // step results would say little.
  ASSERT_EQ(Joined(ReadComments(*meta)), Joined(expected)) << "as loaded";
  // Both interfaces belong to one object, so the file opened through `handler` is the one `meta`
  // reads.
  EXPECT_EQ(Vendor(*meta), c.layout.hasBlock ? kVendor : "");
  for (size_t i = 0; i < c.operation.steps.size(); ++i) {
    const Step& step = c.operation.steps[i];
    const std::string was = Joined(expected);
    // The model moves first, and comparing its text with `was` decides which result to want.
    // Removing "title" from a file without comments leaves the text empty, so TagResultNoValue is
    // wanted; with a title present, TagResultOk is.
    step.model(expected);
    // A removal that finds nothing says so; every other step that changes nothing is done.
    const TagResult wanted = was != Joined(expected) ? TagResultOk : step.expected;
    EXPECT_EQ(step.call(*handler, *meta), wanted) << "step " << i;
    // Reading back after each step shows that edits are visible before the commit, and pins a
    // failure to the step that caused it.
    EXPECT_EQ(Joined(ReadComments(*meta)), Joined(expected)) << "after step " << i;
  }
  // Closing commits the edits, so the file's bytes are read after this point.
  ASSERT_EQ(handler->CloseFile(), TagResultOk);

  const Bytes after = ReadFileBytes(path);
  EXPECT_EQ(Joined(Split(CommentEntries(after))), Joined(expected)) << "as the file holds it";
  ExpectOtherBytesKept(before, after);
  ExpectOraclesRead(path, expected, c.layout.hasBlock);
  // A fresh object reads what was written, through both interfaces.
  ComPtr<ITagHandler> again = NewHandler();
  void* rawAgain = nullptr;
  ASSERT_EQ(again->QueryInterface(IidTagMetadata, &rawAgain), S_OK);
  ComPtr<ITagMetadata> metaAgain(static_cast<ITagMetadata*>(rawAgain));
  ASSERT_EQ(again->OpenFile(dir.WidePath("song.flac").c_str()), TagResultOk);
  EXPECT_EQ(Joined(ReadComments(*metaAgain)), Joined(expected));
}

INSTANTIATE_TEST_SUITE_P(Layouts, CommentTable, testing::ValuesIn(Cases()), CaseName());

// A picture as a host reads it through ITagMetadata, or as the file stores it.
struct Shown {
  // Holds the fields that can be compared across the interface, the stored block and mutagen.
  uint32_t type = 0;
  std::string mime, description;
  // The dimensions are the ones the block states, not ones measured from the image; a fixture
  // picture written without them shows 0x0.
  uint32_t width = 0, height = 0;
  Bytes data;
};

// Prints the length of the data rather than its bytes, in exactly the form the script in
// MutagenPictures() uses. A change to this format must be made there too.
std::string Describe(const std::vector<Shown>& pictures) {
  std::string text;
  for (const Shown& p : pictures) {
    text += std::to_string(p.type) + " " + p.mime + " '" + p.description + "' " +
            std::to_string(p.width) + "x" + std::to_string(p.height) + " " +
            std::to_string(p.data.size()) + " bytes\n";
  }
  return text;
}

std::vector<Shown> ReadPictures(ITagMetadata& meta) {
  uint32_t count = 0;
  EXPECT_EQ(meta.GetPictureCount(&count), TagResultOk);
  std::vector<Shown> pictures;
  for (uint32_t i = 0; i < count; ++i) {
    TagPictureRecord record = {};
    // The caller states the size of the record it has room for before the call, and the size must
    // come back unchanged.
    record.recordSize = sizeof record;
    EXPECT_EQ(meta.GetPicture(i, &record), TagResultOk);
    EXPECT_EQ(record.recordSize, sizeof record);
    Shown shown{record.pictureType, "", "", record.width, record.height, {}};
    TagResult result = TagResultOk;
    shown.mime = Utf8Of(
        [&](void* b, uint32_t* z) {
          return meta.GetPictureText(i, TagPictureMimeType, TagTextUtf8, b, z);
        },
        result);
    shown.description = Utf8Of(
        [&](void* b, uint32_t* z) {
          return meta.GetPictureText(i, TagPictureDescription, TagTextUtf8, b, z);
        },
        result);
    uint32_t size = 0;
    // The size comes once from the record and once from a call without a buffer. Both must agree
    // before the data is fetched into a buffer of that size.
    EXPECT_EQ(meta.GetPictureData(i, nullptr, &size), TagResultOk);
    EXPECT_EQ(size, record.dataSize);
    shown.data.resize(size);
    EXPECT_EQ(meta.GetPictureData(i, shown.data.data(), &size), TagResultOk);
    pictures.push_back(shown);
  }
  return pictures;
}

// Every PICTURE block of the file, parsed from its bytes.
std::vector<Shown> StoredPictures(const Bytes& file) {
  std::vector<Shown> pictures;
  for (const FlacBlock& block : ReadBlockChain(file).blocks) {
    const StoredPicture stored = PictureIn(block);
    // Blocks that are not pictures are passed over, so the result lists pictures in file order,
    // which is also the order of the interface's indexes.
    if (!stored.found) continue;
    // Reported without stopping, so the damaged picture still appears in the list and in the
    // failure text.
    EXPECT_TRUE(stored.intact) << "a PICTURE block runs past its end";
    Shown p;
    p.type = stored.type;
    p.mime = stored.mime;
    p.description = stored.description;
    p.width = stored.width;
    p.height = stored.height;
    p.data = stored.data;
    pictures.push_back(p);
  }
  return pictures;
}

std::string MutagenPictures(const std::string& path) {
  const std::string python = MutagenPython();
  // A text no real listing can equal, so callers can tell a missing mutagen from a file without
  // pictures, which gives an empty string.
  if (python.empty()) return "no mutagen";
  std::string listed;
  EXPECT_TRUE(RunTool(python +
                          " -c \"import sys, mutagen.flac; f = mutagen.flac.FLAC(sys.argv[1]); "
                          "sys.stdout.buffer.write(''.join('%d %s \\'%s\\' %dx%d %d bytes\\n' % "
                          "(p.type, p.mime, p.desc, p.width, p.height, len(p.data)) for p in "
                          "f.pictures).encode())\" \"" +
                          path + "\"",
                      &listed));
  return listed;
}

class PictureEdits : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    // A fatal failure in the base SetUp() only returns from that function. Without this check the
    // next lines would go on with a handler that may not exist.
    if (HasFatalFailure()) return;
    void* raw = nullptr;
    ASSERT_EQ(handler->QueryInterface(IidTagMetadata, &raw), S_OK);
    meta.reset(static_cast<ITagMetadata*>(raw));
  }
  void TearDown() override {
    // This interface is let go before the base class tears down the handler it came from.
    meta.reset();
    HandlerTest::TearDown();
  }
  // Passes texts as UTF-8 and leaves width and height out, since SetPicture() has no parameters
  // for them. A null MIME type or description goes through as null.
  TagResult Set(uint32_t type, const char* mime, const char* description, const Bytes& data) {
    return meta->SetPicture(type, TagTextUtf8, mime, description, data.data(),
                            static_cast<uint32_t>(data.size()));
  }
  Bytes CoverThroughHandler() {
    // A capacity of 0 reads as no cover: the host asks with room for any.
    uint32_t size = UINT32_MAX;
    TagValueKind kind = 0;
    // The first call asks for the size without a buffer, the second fetches that many bytes. Any
    // result but TagResultOk is returned as empty, so callers compare with Bytes() to mean "no
    // cover".
    if (handler->GetTagValue(TagIdCover, &kind, nullptr, &size) != TagResultOk) return Bytes();
    Bytes bytes(size);
    EXPECT_EQ(handler->GetTagValue(TagIdCover, &kind, bytes.data(), &size), TagResultOk);
    return bytes;
  }

  TempDir dir;
  ComPtr<ITagMetadata> meta;
};

TEST_F(PictureEdits, SetReplacedAndRemovedWithDescriptionsReadBackEverywhere) {
  const std::string path = dir.File("art.flac");
  // Each image has its own dimensions, so a description line tells which picture ended up in which
  // place.
  const Bytes front = PngImage(4, 3), back = PngImage(6, 5), second = PngImage(8, 8),
              other = JpegImage(9, 7), leaflet = JpegImage(12, 10), newBack = PngImage(2, 2);
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=t"}, kVendor)
                  .Picture(3, front, "image/png", "front", 4, 3, 24)
                  .Picture(4, back, "image/png", "back", 6, 5, 24)
                  .Padding(64)
                  .Picture(3, second, "image/png", "second front", 8, 8, 24)
                  .Picture(0, other, "image/jpeg", "other", 9, 7, 24)
                  .Audio(4096)
                  .WriteTo(path));
  const Bytes before = ReadFileBytes(path);
  ASSERT_EQ(handler->OpenFile(dir.WidePath("art.flac").c_str()), TagResultOk);
  std::vector<Shown> expected = {{3, "image/png", "front", 4, 3, front},
                                 {4, "image/png", "back", 6, 5, back},
                                 {3, "image/png", "second front", 8, 8, second},
                                 {0, "image/jpeg", "other", 9, 7, other}};
  ASSERT_EQ(Describe(ReadPictures(*meta)), Describe(expected));
  // Of the two front covers (type 3), the host gets the first in file order.
  EXPECT_EQ(CoverThroughHandler(), front);

  // Replaced in place with a new description; appended with the MIME type taken from the bytes.
  EXPECT_EQ(Set(4, "image/png", "new back", newBack), TagResultOk);
  // The call named no dimensions, so 2x2 must come from the PNG itself. The picture keeps its
  // place in the list because a back cover (type 4) was already there.
  expected[1] = {4, "image/png", "new back", 2, 2, newBack};
  // The bytes C3 A9 are one UTF-8 character outside ASCII, so the description also tests the
  // text's encoding on the way to the file and back.
  EXPECT_EQ(Set(5, nullptr, "leaflet \xC3\xA9", leaflet), TagResultOk);
  expected.push_back({5, "image/jpeg", "leaflet \xC3\xA9", 12, 10, leaflet});
  ASSERT_EQ(Describe(ReadPictures(*meta)), Describe(expected));
  // The first front cover goes: the host's cover is now the second.
  EXPECT_EQ(meta->RemovePicture(0), TagResultOk);
  // RemovePicture() takes a place in the list, so index 0 is the first front cover. What remains
  // is back, second front, other, leaflet.
  expected.erase(expected.begin());
  EXPECT_EQ(CoverThroughHandler(), second);
  EXPECT_EQ(meta->RemovePictures(0), TagResultOk);
  // RemovePictures() takes a type, and type 0 is "other", now at index 2. The repeated call below
  // finds none left and must say so.
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(meta->RemovePictures(0), TagResultNoValue);
  EXPECT_TRUE(LastReasonIs(*handler, TagReasonNoValue));
  ASSERT_EQ(Describe(ReadPictures(*meta)), Describe(expected));
  ASSERT_EQ(handler->CloseFile(), TagResultOk);

  const Bytes after = ReadFileBytes(path);
  EXPECT_EQ(Describe(StoredPictures(after)), Describe(expected)) << "as the file holds them";
  // Picture edits must leave the comments and the audio as they were.
  EXPECT_EQ(CommentEntries(after), CommentEntries(before));
  EXPECT_EQ(AudioRegion(after), AudioRegion(before));
  const std::string listed = MutagenPictures(path);
  if (listed != "no mutagen") {
    EXPECT_EQ(listed, Describe(expected)) << "as mutagen reads them";
  }
  if (RunTool("metaflac --version")) {
    std::string shown;
    EXPECT_TRUE(RunTool("metaflac --list --block-type=PICTURE \"" + path + "\"", &shown));
    // Looks for the description alone, as the rest of metaflac's listing is not what is being
    // tested.
    EXPECT_NE(shown.find("description: leaflet \xC3\xA9"), std::string::npos) << shown;
    EXPECT_TRUE(DecodesWithMatchingMd5(path));
  }
}

TEST_F(PictureEdits, ClearingTheCoverOfAFileWithTwoFrontCoversLeavesNone) {
  const std::string path = dir.File("two.flac");
  ASSERT_TRUE(FlacFixture()
                  .Picture(3, PngImage(4, 3), "image/png", "first")
                  .Picture(4, PngImage(6, 5), "image/png", "back")
                  .Picture(3, PngImage(8, 8), "image/png", "second")
                  .Padding(16)
                  .Audio(4096)
                  .WriteTo(path));
  ASSERT_EQ(handler->OpenFile(dir.WidePath("two.flac").c_str()), TagResultOk);
  // A null value of size 0 clears the cover; this one call has to remove both front covers. Had
  // only the first gone, the second would become the host's cover.
  ASSERT_EQ(handler->SetTagValue(TagIdCover, TagValueKindInteger, nullptr, 0), TagResultOk);
  EXPECT_EQ(CoverThroughHandler(), Bytes());
  ASSERT_EQ(handler->CloseFile(), TagResultOk);
  const std::vector<Shown> stored = StoredPictures(ReadFileBytes(path));
  // The back cover was written without dimensions and must keep its 0x0, because an edit to other
  // pictures may not fill in or rewrite its fields.
  EXPECT_EQ(Describe(stored), Describe({{4, "image/png", "back", 0, 0, PngImage(6, 5)}}));
  // Opening again reads from the file rather than from edits waiting in memory.
  ASSERT_EQ(handler->OpenFile(dir.WidePath("two.flac").c_str()), TagResultOk);
  EXPECT_EQ(CoverThroughHandler(), Bytes()) << "one run clears every front cover";
}

TEST_F(PictureEdits, HandlersCoverAndPictureEditsMixOnOneOpenFile) {
  const std::string path = dir.File("mix.flac");
  const Bytes front = PngImage(4, 3), mine = PngImage(7, 7), back = PngImage(5, 5);
  ASSERT_TRUE(FlacFixture()
                  .Picture(3, front, "image/png", "kept words", 4, 3, 24)
                  .Padding(16)
                  .Audio(4096)
                  .WriteTo(path));
  ASSERT_EQ(handler->OpenFile(dir.WidePath("mix.flac").c_str()), TagResultOk);
  // The host's cover keeps the description, as ITagHandler always did; the picture edit that
  // follows sees it, and a later cover write through ITagHandler joins the picture edits.
  ASSERT_EQ(handler->SetTagValue(TagIdCover, TagValueKindInteger, mine.data(),
                                 static_cast<uint32_t>(mine.size())),
            TagResultOk);
  EXPECT_EQ(Set(4, "image/png", "back", back), TagResultOk);
  // The cover takes its dimensions and bytes from the new image, and its description from the one
  // it replaced.
  std::vector<Shown> expected = {{3, "image/png", "kept words", 7, 7, mine},
                                 {4, "image/png", "back", 5, 5, back}};
  EXPECT_EQ(Describe(ReadPictures(*meta)), Describe(expected));
  EXPECT_EQ(CoverThroughHandler(), mine);
  // CommitTags() writes the file but leaves it open, so the reads and edits below continue in the
  // same session.
  ASSERT_EQ(handler->CommitTags(), TagResultOk);
  EXPECT_EQ(Describe(StoredPictures(ReadFileBytes(path))), Describe(expected));
  EXPECT_EQ(Describe(ReadPictures(*meta)), Describe(expected)) << "readable after the commit";
  // This cover is set and then cleared before the next commit, so the file must end without it,
  // and without the back cover removed in between.
  ASSERT_EQ(handler->SetTagValue(TagIdCover, TagValueKindInteger, front.data(),
                                 static_cast<uint32_t>(front.size())),
            TagResultOk);
  EXPECT_EQ(meta->RemovePictures(4), TagResultOk);
  ASSERT_EQ(handler->SetTagValue(TagIdCover, TagValueKindInteger, nullptr, 0), TagResultOk);
  EXPECT_EQ(Describe(ReadPictures(*meta)), "");
  ASSERT_EQ(handler->CloseFile(), TagResultOk);
  EXPECT_EQ(Describe(StoredPictures(ReadFileBytes(path))), "");
}

// The host's cover, waiting as ITagHandler set it, is the picture a picture edit names by its
// place: removing it leaves no cover for reads and none in the file.
TEST_F(PictureEdits, RemovingTheHandlersNewCoverByItsPlaceRemovesItEverywhere) {
  const std::string path = dir.File("placed.flac");
  const Bytes mine = PngImage(6, 2);
  // The file starts without pictures, so the cover the handler sets is the one at index 0.
  ASSERT_TRUE(FlacFixture().Padding(16).Audio(4096).WriteTo(path));
  ASSERT_EQ(handler->OpenFile(dir.WidePath("placed.flac").c_str()), TagResultOk);
  ASSERT_EQ(handler->SetTagValue(TagIdCover, TagValueKindInteger, mine.data(),
                                 static_cast<uint32_t>(mine.size())),
            TagResultOk);
  EXPECT_EQ(meta->RemovePicture(0), TagResultOk);
  EXPECT_EQ(Describe(ReadPictures(*meta)), "");
  EXPECT_EQ(CoverThroughHandler(), Bytes());
  ASSERT_EQ(handler->CloseFile(), TagResultOk);
  EXPECT_EQ(Describe(StoredPictures(ReadFileBytes(path))), "");
  EXPECT_EQ(CoverThroughHandler(), Bytes()) << "after the close";
}

// What the interface refuses, and why; nothing refused changes the file.
TEST_F(PictureEdits, RefusedInputsSayWhyAndChangeNothing) {
  const std::string path = dir.File("refuse.flac");
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=t"}, kVendor)
                  .Picture(3, PngImage(4, 3))
                  .Padding(64)
                  .Audio(4096)
                  .WriteTo(path));
  const Bytes before = ReadFileBytes(path);
  ASSERT_EQ(handler->OpenFile(dir.WidePath("refuse.flac").c_str()), TagResultOk);
  // D800 is the first half of a surrogate pair and has no second half here, so the text has no
  // valid UTF-8 form.
  const Utf16Char loneSurrogate[] = {0x41, 0xD800, 0};
  // One encoding argument covers both name and value, so the name has to be UTF-16 too when the
  // value is.
  const Utf16Char title16[] = {'T', 'I', 'T', 'L', 'E', 0};
  const Bytes png = PngImage(2, 2);
  struct Refusal {
    const char* name;
    std::function<TagResult()> call;
    TagResult result;
    TagReason reason;
  };
  // Each row breaks one rule. Field names run from 0x20 to 0x7D without '=', so '~' (0x7E) is just
  // outside. Picture types end at 20, so 21 is the first one refused. The file holds a single
  // picture, so index 1 is the first past the end. Rows that name something absent want
  // TagResultNoValue, the others TagResultUnsupported.
  const std::vector<Refusal> refusals = {
      {"name with =", [&] { return meta->AddComment(TagTextUtf8, "A=B", "v"); },
       TagResultUnsupported, TagReasonValueNotAllowed},
      {"empty name", [&] { return meta->AddComment(TagTextUtf8, "", "v"); }, TagResultUnsupported,
       TagReasonValueNotAllowed},
      {"name with ~", [&] { return meta->AddComment(TagTextUtf8, "A~", "v"); },
       TagResultUnsupported, TagReasonValueNotAllowed},
      {"value not UTF-8", [&] { return meta->AddComment(TagTextUtf8, "X", "\xFF\xFE"); },
       TagResultUnsupported, TagReasonValueNotAllowed},
      {"value U+FFFF, which libFLAC refuses",
       [&] { return meta->AddComment(TagTextUtf8, "X", "a\xEF\xBF\xBF"); }, TagResultUnsupported,
       TagReasonValueNotAllowed},
      {"value lone surrogate",
       [&] { return meta->AddComment(TagTextUtf16, title16, loneSurrogate); }, TagResultUnsupported,
       TagReasonValueNotAllowed},
      {"unknown encoding", [&] { return meta->AddComment(7, "X", "v"); }, TagResultUnsupported,
       TagReasonValueNotAllowed},
      {"null value list", [&] { return meta->SetComment(TagTextUtf8, "X", nullptr, 2); },
       TagResultUnsupported, TagReasonValueNotAllowed},
      {"remove a name it lacks", [&] { return meta->RemoveComment(TagTextUtf8, "ARTIST"); },
       TagResultNoValue, TagReasonNoValue},
      {"picture type 21",
       [&] { return meta->SetPicture(21, TagTextUtf8, nullptr, nullptr, png.data(), 8); },
       TagResultUnsupported, TagReasonValueNotAllowed},
      {"picture without bytes",
       [&] { return meta->SetPicture(4, TagTextUtf8, nullptr, nullptr, nullptr, 0); },
       TagResultUnsupported, TagReasonValueNotAllowed},
      {"picture index past the end", [&] { return meta->RemovePicture(1); }, TagResultNoValue,
       TagReasonNoValue},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(r.call(), r.result) << r.name;
    // The reason belongs to the latest call, so it is checked before the next row runs.
    EXPECT_TRUE(LastReasonIs(*handler, r.reason)) << r.name;
  }
  // Starts at a value other than 0, so that the check below shows the failed call reset it. The
  // file holds one comment, which makes index 1 the first past the end.
  uint32_t size = 5;
  EXPECT_EQ(meta->GetCommentName(1, TagTextUtf8, nullptr, &size), TagResultNoValue);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(handler->CloseFile(), TagResultOk);
  // After nothing but refused edits the close has nothing to commit, and the file must match byte
  // for byte.
  EXPECT_EQ(ReadFileBytes(path), before);

  // After a failed open every call is refused and reaches no file.
  EXPECT_EQ(handler->OpenFile(dir.WidePath("missing.flac").c_str()), TagResultFailed);
  uint32_t count = 9;
  // `meta` is still a valid interface after the failed open; its calls must report that no file is
  // open instead of using the previous one.
  EXPECT_EQ(meta->GetCommentCount(&count), TagResultFailed);
  EXPECT_TRUE(LastReasonIs(*handler, TagReasonNoFileOpen));
  EXPECT_EQ(meta->RemoveAllComments(), TagResultFailed);
  EXPECT_TRUE(LastReasonIs(*handler, TagReasonNoFileOpen));
}

// What a host gives back as the file holds it is not written: bytes and time stay.
TEST_F(PictureEdits, GivingBackWhatTheFileHoldsWritesNothing) {
  const std::string path = dir.File("same.flac");
  const Bytes back = PngImage(6, 5);
  ASSERT_TRUE(FlacFixture()
                  .Comments({"ARTIST=a", "artist=b", "LYRICS=l"}, kVendor)
                  .Picture(4, back, "image/png", "back", 6, 5, 24, 0)
                  .Padding(64)
                  .Audio(4096)
                  .WriteTo(path));
  // With a time well in the past, any write would move it visibly, even where file times are
  // coarse.
  SetOldModificationTime(path);
  const Bytes before = ReadFileBytes(path);
  const auto time = std::filesystem::last_write_time(std::filesystem::u8path(path));
  ASSERT_EQ(handler->OpenFile(dir.WidePath("same.flac").c_str()), TagResultOk);
  EXPECT_EQ(Set(4, "image/png", "back", back), TagResultOk);
  // "lyrics" matches the stored LYRICS, whose spelling is kept, so the same value leaves the
  // comment unchanged.
  EXPECT_EQ(SetList(*meta, "lyrics", {"l"}), TagResultOk);
  // Changed and changed back: nothing is left to write.
  EXPECT_EQ(meta->AddComment(TagTextUtf8, "X", "y"), TagResultOk);
  // Removes the comment just added, with the name in the other case; the list is then equal to the
  // file's again.
  EXPECT_EQ(meta->RemoveComment(TagTextUtf8, "x"), TagResultOk);
  ASSERT_EQ(handler->CloseFile(), TagResultOk);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_TRUE(std::filesystem::last_write_time(std::filesystem::u8path(path)) == time);
}

// Every allocation of a session refused in turn: a refused step changes nothing the host reads,
// and the file ends as the live object read it before the close, or as it was when the close
// failed; nothing escapes the module.
TEST_F(PictureEdits, EveryRefusedAllocationLeavesAnHonestResult) {
  const std::string path = dir.File("refused.flac");
  // Built once in memory and written out anew for each round, since a round may change the file.
  const Bytes original = FlacFixture()
                             .Comments({"ARTIST=a", "title=t", "Artist=b"}, kVendor)
                             .Picture(3, PngImage(4, 3), "image/png", "front")
                             .Picture(4, PngImage(6, 5), "image/png", "back")
                             .Padding(256)
                             .Audio(4096)
                             .Build();
  const Bytes png = PngImage(9, 9);
  const std::vector<std::function<TagResult(ITagMetadata&)>> steps = {
      // The steps allocate nothing of their own, so that only the module's count.
      [](ITagMetadata& m) {
        // Static arrays and literals need no allocation at the time of the call.
        static const void* const values[] = {"x", "y"};
        return m.SetComment(TagTextUtf8, "artist", values, 2);
      },
      [](ITagMetadata& m) { return m.AddComment(TagTextUtf8, "LYRICS", "words"); },
      [&](ITagMetadata& m) {
        return m.SetPicture(5, TagTextUtf8, nullptr, "leaflet", png.data(),
                            static_cast<uint32_t>(png.size()));
      },
      [](ITagMetadata& m) { return m.RemovePictures(3); },
      [](ITagMetadata& m) { return m.RemoveComment(TagTextUtf8, "TITLE"); },
  };
  const Utf16String widePath = dir.WidePath("refused.flac");
  int refusedSessions = 0;
  // Round n refuses the nth allocation. The loop ends at the first session that runs through
  // without meeting a refusal; the bound of 2000 only stops a session that would never get there.
  for (int n = 1; n < 2000; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
    ASSERT_TRUE(WriteFileBytes(path, original));
    ComPtr<ITagHandler> session = NewHandler();
    void* raw = nullptr;
    ASSERT_EQ(session->QueryInterface(IidTagMetadata, &raw), S_OK);
    ComPtr<ITagMetadata> m(static_cast<ITagMetadata*>(raw));
    AllocationProbe probe;
    // Pausing leaves the probe to the calls wrapped in Watched(), so the test's own strings and
    // lists are not refused.
    probe.Pause();
    probe.RefuseNumber(n);
    if (probe.Watched([&] { return session->OpenFile(widePath.c_str()); }) != TagResultOk) {
      // A refused open must leave the file untouched. The steps are skipped because there is no
      // open file to edit.
      EXPECT_EQ(ReadFileBytes(path), original);
      ++refusedSessions;
      continue;
    }
    // What the host sees through both kinds of reads, as one text. It is compared after each step
    // and, in the end, with the file.
    std::string view = Joined(ReadComments(*m)) + Describe(ReadPictures(*m));
    for (const auto& step : steps) {
      const TagResult result = probe.Watched([&] { return step(*m); });
      const std::string now = Joined(ReadComments(*m)) + Describe(ReadPictures(*m));
      // A step that fails has to leave the whole view as it was, not half of its edit. Later steps
      // still run, so the session also shows that the object remains usable.
      if (result != TagResultOk) {
        EXPECT_EQ(now, view) << "a refused step changed what reads see";
      }
      view = now;
    }
    const TagResult closed = probe.Watched([&] { return session->CloseFile(); });
    const bool refused = probe.Refused() > 0;
    // Both interfaces of the session are released before a new object opens the same file.
    m.reset();
    session.reset();
    ComPtr<ITagHandler> fresh = NewHandler();
    void* freshRaw = nullptr;
    ASSERT_EQ(fresh->QueryInterface(IidTagMetadata, &freshRaw), S_OK);
    ComPtr<ITagMetadata> freshMeta(static_cast<ITagMetadata*>(freshRaw));
    ASSERT_EQ(fresh->OpenFile(dir.WidePath("refused.flac").c_str()), TagResultOk);
    const std::string stored =
        Joined(ReadComments(*freshMeta)) + Describe(ReadPictures(*freshMeta));
    if (closed == TagResultOk) {
      EXPECT_EQ(stored, view) << "the close gave 0";
    } else {
      // A failed close may leave the original bytes or the complete new state, but no mixture of
      // the two.
      EXPECT_TRUE(ReadFileBytes(path) == original || stored == view) << stored;
    }
    EXPECT_EQ(AudioRegion(ReadFileBytes(path)), AudioRegion(original));
    if (!refused) {
      // No refusal and no counted allocation means the probe cannot see the module's allocations
      // here, so the test would prove nothing.
      if (probe.Count() == 0) GTEST_SKIP() << AllocationsNotVisible;
      break;
    }
    ++refusedSessions;
  }
  // Guards against passing with hardly a refusal, for instance if the loop ended early.
  EXPECT_GT(refusedSessions, 10);
}

// A C host's table reaches the same object, slot for slot.
TEST_F(PictureEdits, TheCTableCallsTheSameObject) {
  // Equal size and bytes are what let a C caller's identifier stand in for the COM one; the types
  // themselves are unrelated.
  static_assert(sizeof(TessaryGuid) == sizeof(GUID), "the C identifier has the COM layout");
  EXPECT_EQ(std::memcmp(&IidTagMetadataC, &IidTagMetadata, sizeof(GUID)), 0);
  const std::string path = dir.File("c.flac");
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=t", "Lyrics=l"}, kVendor)
                  .Picture(4, PngImage(3, 2), "image/png", "b")
                  .Padding(64)
                  .Audio(4096)
                  .WriteTo(path));
  ASSERT_EQ(handler->OpenFile(dir.WidePath("c.flac").c_str()), TagResultOk);
  // A COM interface pointer points at a pointer to its function table, so the C struct, whose
  // first member is lpVtbl, can describe the same memory.
  auto* c = reinterpret_cast<ITagMetadataC*>(meta.get());
  void* again = nullptr;
  ASSERT_EQ(c->lpVtbl->QueryInterface(c, &IidTagMetadataC, &again), S_OK);
  EXPECT_EQ(again, static_cast<void*>(meta.get()));
  // Gives back the reference that the QueryInterface() call above added; `meta` keeps its own.
  c->lpVtbl->Release(c);
  uint32_t count = 0;
  EXPECT_EQ(c->lpVtbl->GetCommentCount(c, &count), TagResultOk);
  EXPECT_EQ(count, 2u);
  char name[16] = {};
  // Goes in as the buffer's capacity, 16, and comes back as the length without a terminator, 6 for
  // "Lyrics".
  uint32_t size = sizeof name;
  EXPECT_EQ(c->lpVtbl->GetCommentName(c, 1, TagTextUtf8, name, &size), TagResultOk);
  EXPECT_EQ(std::string(name, size), "Lyrics");
  const void* values[] = {"one", "two"};
  EXPECT_EQ(c->lpVtbl->SetComment(c, TagTextUtf8, "lyrics", values, 2), TagResultOk);
  EXPECT_EQ(c->lpVtbl->AddComment(c, TagTextUtf8, "X", "y"), TagResultOk);
  EXPECT_EQ(c->lpVtbl->RemoveComment(c, TagTextUtf8, "title"), TagResultOk);
  // Read through the C++ interface after edits through the C table. A slot out of order would have
  // called another method and left other comments; the two new values also keep the stored
  // spelling "Lyrics".
  EXPECT_EQ(Joined(ReadComments(*meta)), "Lyrics=one\nLyrics=two\nX=y\n");
  TagPictureRecord record = {};
  record.recordSize = sizeof record;
  EXPECT_EQ(c->lpVtbl->GetPictureCount(c, &count), TagResultOk);
  EXPECT_EQ(c->lpVtbl->GetPicture(c, 0, &record), TagResultOk);
  EXPECT_EQ(record.pictureType, 4u);
  const Bytes png = PngImage(5, 5);
  EXPECT_EQ(c->lpVtbl->SetPicture(c, 6, TagTextUtf8, nullptr, "media", png.data(),
                                  static_cast<uint32_t>(png.size())),
            TagResultOk);
  EXPECT_EQ(c->lpVtbl->RemovePictures(c, 4), TagResultOk);
  // One picture is left, so index 5 does not exist, while type 4 did above. The differing results
  // would reveal the two removal slots being swapped.
  EXPECT_EQ(c->lpVtbl->RemovePicture(c, 5), TagResultNoValue);
  EXPECT_EQ(Describe(ReadPictures(*meta)),
            "6 image/png 'media' 5x5 " + std::to_string(png.size()) + " bytes\n");
  EXPECT_EQ(c->lpVtbl->RemoveAllComments(c), TagResultOk);
  ASSERT_EQ(handler->CloseFile(), TagResultOk);
  EXPECT_TRUE(CommentEntries(ReadFileBytes(path)).empty());
}

}  // namespace
