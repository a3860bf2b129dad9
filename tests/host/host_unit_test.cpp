// The host's parsing and formatting helpers, case by case: display columns and the progress
// line, error wording, escapes for JSON and for one line of text, file filters, NAME=VALUE
// lines, the FLAC metadata check, the command line and the JSON and summary of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/command_line.h"
#include "host/display_width.h"
#include "host/error_text.h"
#include "host/flac_check.h"
#include "host/glob_match.h"
#include "host/json_writer.h"
#include "host/progress_bar.h"
#include "host/run_report.h"
#include "host/tag_json.h"
#include "host/tag_lines.h"
#include "host/text_escape.h"
#include "support/flac_fixture.h"
#include "support/temp_dir.h"

namespace {

// ---------------------------------------------------------------- display columns

struct WidthCase {
  const char* name;
  std::string text;
  size_t columns;
};

const WidthCase WidthCases[] = {
    {"ASCII", "abc.flac", 8},
    {"Latin with a combining accent", "Cafe\xCC\x81", 4},
    {"precomposed accent", "Caf\xC3\xA9", 4},
    {"CJK ideographs", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6},
    {"hiragana and katakana", "\xE3\x81\xAE\xE3\x82\xA2", 4},
    {"Hangul syllables", "\xED\x95\x9C\xEA\xB5\xAD", 4},
    {"fullwidth Latin A", "\xEF\xBC\xA1", 2},
    {"halfwidth katakana", "\xEF\xBD\xB1", 1},
    {"ideographic space", "\xE3\x80\x80", 2},
    {"emoji violin", "\xF0\x9F\x8E\xBB", 2},
    {"CJK extension B", "\xF0\xA0\x80\x80", 2},
    {"zero-width joiner",
     "a\xE2\x80\x8D"
     "b",
     2},
    {"a byte that is no UTF-8", "caf\xE9", 4},
    {"a cut sequence", "\xE6\x97", 2},
    {"empty", "", 0},
};

TEST(DisplayWidth, CountsColumnsAsATerminalDrawsThem) {
  for (const WidthCase& c : WidthCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayWidth(c.text), c.columns);
  }
}

const std::vector<std::string> NamesToCut = {
    "Music/Artist/Album/01 Track.flac",
    "\xE9\x9F\xB3\xE6\xA5\xBD/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xA2\xE3"
    "\x83\xAB\xE3\x83\x90\xE3\x83\xA0/\xE6\x9B\xB2 2.flac",
    "mixed \xE6\x9B\xB2"
    "a\xE6\x9B\xB2"
    "b\xE6\x9B\xB2"
    "c\xE6\x9B\xB2.flac",
    "Cafe\xCC\x81\xCC\x81 e\xCC\x81te\xCC\x81.flac",
};

TEST(DisplayWidth, TailFitsItsColumnsAndKeepsTheEnd) {
  for (const std::string& name : NamesToCut) {
    for (size_t columns = 0; columns <= DisplayWidth(name) + 2; ++columns) {
      SCOPED_TRACE(name + " in " + std::to_string(columns) + " columns");
      const std::string tail = TailInColumns(name, columns);
      EXPECT_LE(DisplayWidth(tail), columns);
      if (DisplayWidth(name) <= columns) {
        EXPECT_EQ(tail, name);
      } else if (columns > 3) {
        ASSERT_EQ(tail.compare(0, 3, "..."), 0);
        const std::string kept = tail.substr(3);
        EXPECT_EQ(name.compare(name.size() - kept.size(), kept.size(), kept), 0);
        // At most one column is lost to a wide character that did not fit.
        EXPECT_GE(DisplayWidth(tail) + 1, columns);
      }
      const std::string head = HeadInColumns(name, columns);
      EXPECT_LE(DisplayWidth(head), columns);
      EXPECT_EQ(name.compare(0, head.size(), head), 0);
    }
  }
}

TEST(ProgressLine, NeverWiderThanTheTerminalLeaves) {
  for (const std::string& name : NamesToCut) {
    for (size_t width = 19; width <= 120; ++width) {
      SCOPED_TRACE(name + " in " + std::to_string(width) + " columns");
      const std::string line = ProgressLine(2, 12, name, width);
      EXPECT_LE(DisplayWidth(line), width);
      EXPECT_EQ(line.compare(0, 1, "["), 0);
      if (width >= 40) {
        EXPECT_NE(line.find("] 3/12 "), std::string::npos);
      }
    }
  }
}

TEST(ProgressLine, ShowsTheWholeNameWhenItFitsAndItsControlCharactersEscaped) {
  EXPECT_EQ(ProgressLine(0, 4, "a.flac", 79), "[........................] 1/4 a.flac");
  EXPECT_EQ(ProgressLine(2, 4, "line\nbreak.flac", 79),
            "[############............] 3/4 line\\nbreak.flac");
}

// ---------------------------------------------------------------- error wording

TEST(ErrorText, TheCommonErrorsReadTheSameOnEverySystem) {
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {EACCES, "permission denied"},
      {EROFS, "read-only file system"},
      {ENOSPC, "no space left on device"},
      {ENOENT, "no such file"},
      {EISDIR, "is a folder"},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrorText(c.error), c.text);
    EXPECT_EQ(ErrorText(std::make_error_code(static_cast<std::errc>(c.error))),
              c.error == 0 ? "" : c.text);
  }
  EXPECT_EQ(WithReason("the file could not be read", ""), "the file could not be read");
  EXPECT_EQ(WithReason("the file could not be read", "permission denied"),
            "the file could not be read: permission denied");
}

// ---------------------------------------------------------------- escapes

struct EscapeCase {
  const char* name;
  std::string text;
  std::string json;  // EscapedForJson
  std::string line;  // EscapedForLine
};

const EscapeCase EscapeCases[] = {
    {"plain ASCII", "a.flac", "a.flac", "a.flac"},
    {"empty", "", "", ""},
    {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", "a\"b\\c"},
    {"line break, tab and carriage return", "a\nb\tc\rd", "a\\nb\\tc\\rd", "a\\nb\\tc\\rd"},
    {"bell", "\x07", "\\u0007", "\\x07"},
    {"a terminal's colour escape", "\x1B[31mred", "\\u001b[31mred", "\\x1b[31mred"},
    {"NUL inside", std::string("a\0b", 3), "a\\u0000b", "a\\x00b"},
    {"DEL", "\x7F", "\\u007f", "\\x7f"},
    {"the last control character and the first that is none", "\x1F ", "\\u001f ", "\\x1f "},
    {"UTF-8 beyond ASCII", "Zo\xC3\xAB \xE6\x97\xA5 \xF0\x9F\x8E\xBB",
     "Zo\xC3\xAB \xE6\x97\xA5 \xF0\x9F\x8E\xBB", "Zo\xC3\xAB \xE6\x97\xA5 \xF0\x9F\x8E\xBB"},
    // JSON must be UTF-8; a listing shows the name's bytes as they are.
    {"a Latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD", "caf\xE9"},
    {"a lone continuation byte", "\x80", "\xEF\xBF\xBD", "\x80"},
};

TEST(TextEscape, JsonEscapesDelimitersAndControlsAndRepairsUtf8) {
  for (const EscapeCase& c : EscapeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapedForJson(c.text), c.json);
    EXPECT_EQ(JsonQuoted(c.text), "\"" + c.json + "\"");
  }
}

TEST(TextEscape, LineEscapesControlsAndKeepsEverythingElse) {
  for (const EscapeCase& c : EscapeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapedForLine(c.text), c.line);
  }
}

TEST(JsonObject, MembersComeInOrderOnOneLine) {
  EXPECT_EQ(JsonObject().Text(), "{}");
  EXPECT_EQ(JsonObject()
                .String("file", "a\n\"b\".flac")
                .Number("track", 7)
                .Null("MOOD")
                .Raw("tags", "{\"TITLE\": \"t\"}")
                .Text(),
            "{\"file\": \"a\\n\\\"b\\\".flac\", \"track\": 7, \"MOOD\": null, "
            "\"tags\": {\"TITLE\": \"t\"}}");
  const struct {
    int64_t value;
    const char* json;
  } numbers[] = {{0, "{\"n\": 0}"},
                 {-1, "{\"n\": -1}"},
                 {INT64_MAX, "{\"n\": 9223372036854775807}"},
                 {INT64_MIN, "{\"n\": -9223372036854775808}"}};
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonObject().Number("n", c.value).Text(), c.json);
  }
  EXPECT_EQ(JsonObject().String("ke\"y", "caf\xE9").Text(), "{\"ke\\\"y\": \"caf\xEF\xBF\xBD\"}");
}

// ---------------------------------------------------------------- file filters

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

const MatchCase GlobCases[] = {
    {"*.flac", "a.flac", true},
    {"*.flac", "LOUD.FLAC", true},
    {"*.FLAC", "quiet.flac", true},
    {"*.flac", "Caf\xC3\xA9 \xE6\x9B\xB2.flac", true},
    {"*.flac", ".flac", true},
    {"*.flac", "flac", false},
    {"*.flac", "a.flac.bak", false},
    {"*.flac", "a.fla", false},
    {"?.flac", "a.flac", true},
    {"?.flac", "ab.flac", false},
    {"?.flac", ".flac", false},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "abbc", true},
    {"a*b*c", "abcab", false},
    {"*ab", "aaab", true},
    {"**.flac", "a.flac", true},
    {"*", "", true},
    {"*", "anything", true},
    {"", "", true},
    {"", "a", false},
    {"track?.flac", "TRACK1.FLAC", true},
    // Letter case is ASCII's only: É and é are two letters to a filter.
    {"\xC3\x89*", "\xC3\xA9.flac", false},
};

TEST(GlobMatch, StarAndQuestionMarkWithoutRegardToLetterCase) {
  for (const MatchCase& c : GlobCases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.name);
    EXPECT_EQ(GlobMatches(c.pattern, c.name), c.matches);
  }
}

const MatchCase FilterCases[] = {
    {"*.flac", "a.flac", true},       {"*.flac", "LOUD.FLAC", true},
    {"*.ogg;*.flac", "a.flac", true}, {"*.ogg;*.flac", "a.ogg", true},
    {"*.ogg;*.oga", "a.flac", false}, {" *.ogg ; *.flac ", "a.flac", true},
    {";;*.flac;", "a.flac", true},    {"", "a.flac", false},
    {" ; ", "a.flac", false},         {"*.flac;", "a.ogg", false},
};

TEST(GlobMatch, AFilterMatchesWhenAnyOfItsPatternsDoes) {
  for (const MatchCase& c : FilterCases) {
    SCOPED_TRACE(std::string("'") + c.pattern + "' on " + c.name);
    EXPECT_EQ(FilterMatches(c.pattern, c.name), c.matches);
  }
}

// ---------------------------------------------------------------- NAME=VALUE lines

struct ParsedTag {
  std::string name;
  std::string value;  // text, a number in decimal, or "-" for a removal
};

std::vector<ParsedTag> Described(const std::vector<TagChange>& changes) {
  std::vector<ParsedTag> out;
  for (const TagChange& change : changes) {
    switch (change.action) {
      case TagChange::Action::kSetText:
        out.push_back({change.tag.name, change.text});
        break;
      case TagChange::Action::kSetNumber:
        out.push_back({change.tag.name, std::to_string(change.number)});
        break;
      default:
        out.push_back({change.tag.name, "-"});
    }
  }
  return out;
}

struct LinesCase {
  const char* name;
  std::string text;
  std::vector<ParsedTag> tags;
};

const LinesCase GoodLines[] = {
    {"metaflac's export",
     "TITLE=Kleine Nachtmusik\nARTIST=Zo\xC3\xAB\nTRACKNUMBER=3\n",
     {{"TITLE", "Kleine Nachtmusik"}, {"ARTIST", "Zo\xC3\xAB"}, {"TRACKNUMBER", "3"}}},
    {"no newline at the end", "GENRE=Jazz", {{"GENRE", "Jazz"}}},
    {"CRLF and a byte order mark",
     "\xEF\xBB\xBFTITLE=a\r\nMOOD=b\r\n",
     {{"TITLE", "a"}, {"MOOD", "b"}}},
    {"empty lines passed over", "\n\nTITLE=a\n\n\nALBUM=b\n", {{"TITLE", "a"}, {"ALBUM", "b"}}},
    {"names in any letter case", "title=x\nZq_Custom=y\n", {{"TITLE", "x"}, {"ZQ_CUSTOM", "y"}}},
    {"a value holding =", "TITLE=a=b=c\n", {{"TITLE", "a=b=c"}}},
    {"an empty value", "TITLE=\n", {{"TITLE", ""}}},
    {"nothing at all", "", {}},
};

TEST(TagLines, ParseGivesOneChangePerLine) {
  for (const LinesCase& c : GoodLines) {
    SCOPED_TRACE(c.name);
    std::vector<TagChange> changes;
    std::string reason;
    ASSERT_TRUE(ParseTagLines(c.text, changes, reason)) << reason;
    const std::vector<ParsedTag> got = Described(changes);
    ASSERT_EQ(got.size(), c.tags.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.tags[i].name);
      EXPECT_EQ(got[i].value, c.tags[i].value);
    }
  }
}

const struct {
  const char* name;
  std::string text;
  const char* reason;
} BadLines[] = {
    {"a line without =", "TITLE=a\njust text\n", "line 2: not a NAME=VALUE line"},
    {"an unknown tag", "TITLE=a\n\nCOMPOSER=b\n", "line 3: unknown tag (COMPOSER)"},
    {"a tag given twice", "ARTIST=a\nTITLE=t\nartist=b\n",
     "line 3: ARTIST is given twice (first on line 1); a tag holds one value"},
    {"a number that is none", "TRACKNUMBER=x\n",
     "line 1: value not allowed for this tag (TRACKNUMBER=x)"},
    {"the duration", "DURATION=5\n",
     "line 1: value not allowed for this tag (DURATION=5: it comes from the audio)"},
    {"the cover", "COVER=x\n",
     "line 1: value not allowed for this tag (COVER=x; use the cover command)"},
    {"text that is not UTF-8", "TITLE=caf\xE9\n",
     "line 1: value not allowed for this tag (TITLE=caf\xE9: not UTF-8 text)"},
    {"an empty name", "=x\n", "line 1: unknown tag ()"},
};

TEST(TagLines, ParseRefusesWithTheLineAndTheReason) {
  for (const auto& c : BadLines) {
    SCOPED_TRACE(c.name);
    std::vector<TagChange> changes;
    std::string reason;
    EXPECT_FALSE(ParseTagLines(c.text, changes, reason));
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(TagLines, FormatWritesMetaflacsLinesAndRefusesALineBreak) {
  std::string text, reason;
  ASSERT_TRUE(
      FormatTagLines({{"TITLE", "a=b"}, {"TRACKNUMBER", "7"}, {"ALBUM", ""}}, text, reason));
  EXPECT_EQ(text, "TITLE=a=b\nTRACKNUMBER=7\nALBUM=\n");
  for (const char* value : {"first\nsecond", "carriage\rreturn"}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(FormatTagLines({{"TITLE", "ok"}, {"MOOD", value}}, text, reason));
    EXPECT_EQ(reason, "MOOD holds a line break, which a NAME=VALUE line cannot carry");
  }
}

TEST(TagLines, WhatFormatWritesParsesBackToTheSameValues) {
  const std::vector<TagLine> tags = {{"TITLE", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xBB"},
                                     {"ARTIST", "Zo\xC3\xAB"},
                                     {"RATING", "5"},
                                     {"DATE", ""}};
  std::string text, reason;
  ASSERT_TRUE(FormatTagLines(tags, text, reason));
  std::vector<TagChange> changes;
  ASSERT_TRUE(ParseTagLines(text, changes, reason)) << reason;
  const std::vector<ParsedTag> got = Described(changes);
  ASSERT_EQ(got.size(), tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(got[i].name, tags[i].name);
    EXPECT_EQ(got[i].value, tags[i].value);
  }
}

// ---------------------------------------------------------------- the FLAC metadata check

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(const Bytes& bytes) : bytes_(bytes.begin(), bytes.end()) {}
  bool Read(uint64_t offset, size_t count, std::string& bytes) override {
    bytes = offset >= bytes_.size() ? std::string() : bytes_.substr(offset, count);
    return true;
  }
  uint64_t Size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

Bytes Concat(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// A comment block that says it holds two entries but holds one: libFLAC salvages it.
Bytes OneEntryShort() {
  return Text(
      std::string("\x03\x00\x00\x00"
                  "abc"
                  "\x02\x00\x00\x00"
                  "\x03\x00\x00\x00"
                  "A=b",
                  18));
}

// A picture whose MIME type claims more bytes than the block has.
Bytes OverlongPicture() {
  return Text(
      std::string("\x00\x00\x00\x03"
                  "\x00\x00\x01\x00"
                  "image/png",
                  17));
}

// A whole picture (front cover, image/png, no description, the data "abc") and a byte more.
Bytes PictureWithATrailingByte() {
  return Text(std::string("\x00\x00\x00\x03"
                          "\x00\x00\x00\x09"
                          "image/png"
                          "\x00\x00\x00\x00",
                          21) +
              std::string(16, '\0') +
              std::string("\x00\x00\x00\x03"
                          "abc"
                          "X",
                          8));
}

struct InspectCase {
  const char* name;
  Bytes bytes;
  FlacCheck structure;  // as a read needs it
  FlacCheck contents;   // as a write needs it
  std::string detail;   // of the first Damaged, when either is
};

std::vector<InspectCase> InspectCases() {
  const Bytes full = FlacFixture().Comments({"TITLE=t"}).Padding(64).Audio(4096).Build();
  const Bytes metadataOnly =
      FlacFixture().Comments({"TITLE=t"}).StreamInfoTiming(44100, 4096).Build();
  // "fLaC", then STREAMINFO's header at 4 and its body; the comment block's header at 42.
  return {
      {"a whole file", full, FlacCheck::kFlac, FlacCheck::kFlac, ""},
      {"after an ID3v2 tag", FlacFixture().Id3v2(40).Comments({"A=b"}).Audio(4096).Build(),
       FlacCheck::kFlac, FlacCheck::kFlac, ""},
      {"no samples and no audio", FlacFixture().Comments({"A=b"}).Build(), FlacCheck::kFlac,
       FlacCheck::kFlac, ""},
      {"text", Text("plain text, no marker\n"), FlacCheck::kNotFlac, FlacCheck::kNotFlac, ""},
      {"empty", Bytes(), FlacCheck::kNotFlac, FlacCheck::kNotFlac, ""},
      {"cut inside a block", Cut(full, 50), FlacCheck::kDamaged, FlacCheck::kDamaged,
       "the VORBIS_COMMENT block at byte 42 runs past the end of the file"},
      {"cut inside a block header", Cut(full, 44), FlacCheck::kDamaged, FlacCheck::kDamaged,
       "the file ends inside the metadata"},
      {"the marker alone", Text("fLaC"), FlacCheck::kDamaged, FlacCheck::kDamaged,
       "the file ends inside the metadata"},
      {"PADDING first", Concat({Text("fLaC"), {0x81, 0, 0, 2, 0, 0}}), FlacCheck::kDamaged,
       FlacCheck::kDamaged, "the first block is not STREAMINFO"},
      {"STREAMINFO too short", Concat({Text("fLaC"), {0x80, 0, 0, 2, 0, 0}}), FlacCheck::kDamaged,
       FlacCheck::kDamaged, "the STREAMINFO block at byte 4 is 2 bytes long, not 34"},
      {"reserved block type", FlacFixture().Block(127, {1, 2, 3}).Audio(4096).Build(),
       FlacCheck::kDamaged, FlacCheck::kDamaged,
       "the type 127 block at byte 42 has the reserved type 127"},
      {"seek table of 17 bytes", FlacFixture().Block(3, Bytes(17, 0)).Audio(4096).Build(),
       FlacCheck::kDamaged, FlacCheck::kDamaged,
       "the SEEKTABLE block at byte 42 does not hold a whole number of seek points"},
      {"comment block one entry short", FlacFixture().Block(4, OneEntryShort()).Audio(4096).Build(),
       FlacCheck::kFlac, FlacCheck::kDamaged,
       "the VORBIS_COMMENT block at byte 42: its entries do not fill it"},
      {"picture with an overlong MIME type",
       FlacFixture().Block(6, OverlongPicture()).Audio(4096).Build(), FlacCheck::kDamaged,
       FlacCheck::kDamaged, "the PICTURE block at byte 42: its fields do not match its length"},
      {"a picture", FlacFixture().Picture(3, PngImage(2, 2)).Audio(4096).Build(), FlacCheck::kFlac,
       FlacCheck::kFlac, ""},
      {"a picture with a byte after its data",
       FlacFixture().Block(6, PictureWithATrailingByte()).Audio(4096).Build(), FlacCheck::kFlac,
       FlacCheck::kDamaged, "the PICTURE block at byte 42: its fields do not match its length"},
      {"samples promised and no audio", metadataOnly, FlacCheck::kFlac, FlacCheck::kDamaged,
       "no audio frames follow the metadata"},
  };
}

TEST(InspectFlac, TellsFlacFromOtherFilesAndNamesTheDamage) {
  for (const InspectCase& c : InspectCases()) {
    SCOPED_TRACE(c.name);
    for (const FlacCheckDepth depth : {FlacCheckDepth::kStructure, FlacCheckDepth::kContents}) {
      MemorySource source(c.bytes);
      const FlacVerdict verdict = InspectFlac(source, depth);
      const FlacCheck expected = depth == FlacCheckDepth::kStructure ? c.structure : c.contents;
      EXPECT_EQ(static_cast<int>(verdict.check), static_cast<int>(expected));
      EXPECT_EQ(verdict.detail, expected == FlacCheck::kDamaged ? c.detail : "");
    }
  }
}

TEST(InspectFlac, ReadsFilesByPathAndReportsOneThatCannotBeOpened) {
  TempDir dir;
  ASSERT_TRUE(FlacFixture().Comments({"TITLE=t"}).Audio(4096).WriteTo(dir.File("a.flac")));
  EXPECT_EQ(static_cast<int>(InspectFlacFile(dir.File("a.flac"), FlacCheckDepth::kContents).check),
            static_cast<int>(FlacCheck::kFlac));
  const FlacVerdict missing = InspectFlacFile(dir.File("missing.flac"), FlacCheckDepth::kStructure);
  EXPECT_EQ(static_cast<int>(missing.check), static_cast<int>(FlacCheck::kUnreadable));
  EXPECT_EQ(missing.error, ENOENT);
}

// Bytes of a file that remember every range read from them.
class RecordingSource final : public ByteSource {
 public:
  explicit RecordingSource(const Bytes& bytes) : memory_(bytes) {}
  bool Read(uint64_t offset, size_t count, std::string& bytes) override {
    if (count > 0) reads.push_back({offset, offset + count});
    return memory_.Read(offset, count, bytes);
  }
  uint64_t Size() const override { return memory_.Size(); }
  // Whether any read touched a byte in [from, to).
  bool Touched(uint64_t from, uint64_t to) const {
    for (const auto& read : reads) {
      if (read.first < to && from < read.second) return true;
    }
    return false;
  }
  std::vector<std::pair<uint64_t, uint64_t>> reads;

 private:
  MemorySource memory_;
};

TEST(InspectFlac, ReadsNeitherTheAudioNorThePictureData) {
  const Bytes cover = Pattern(64 * 1024, 7);
  const FlacFixture metadata = FlacFixture().Comments({"TITLE=t"}).Picture(3, cover).Padding(8192);
  const size_t audioAt = FlacFixture(metadata).Build().size();
  const Bytes file = FlacFixture(metadata).Audio(44100).Build();
  ASSERT_GT(file.size(), audioAt + 4096);
  for (const FlacCheckDepth depth : {FlacCheckDepth::kStructure, FlacCheckDepth::kContents}) {
    SCOPED_TRACE(depth == FlacCheckDepth::kStructure ? "structure" : "contents");
    RecordingSource source(file);
    const FlacVerdict verdict = InspectFlac(source, depth);
    ASSERT_EQ(static_cast<int>(verdict.check), static_cast<int>(FlacCheck::kFlac));
    const FlacMetadata& seen = verdict.metadata;
    ASSERT_TRUE(seen.frontCover);
    ASSERT_EQ(seen.frontCoverSize, cover.size());
    ASSERT_LE(seen.frontCoverAt + seen.frontCoverSize, file.size());
    EXPECT_TRUE(std::equal(cover.begin(), cover.end(), file.begin() + seen.frontCoverAt))
        << "the front cover's place is not where its data lie";
    EXPECT_FALSE(source.Touched(audioAt, file.size())) << "an audio byte was read";
    EXPECT_FALSE(source.Touched(seen.frontCoverAt, seen.frontCoverAt + seen.frontCoverSize))
        << "a picture data byte was read";
  }
}

TEST(InspectFlac, KeepsTheEntriesOfTheFirstCommentBlock) {
  const Bytes file = FlacFixture()
                         .Comments({"TITLE=a", "artist=X", "no equals sign", "ARTIST=Y", "MOOD="})
                         .Comments({"TITLE=from the second block"})
                         .Picture(4, PngImage(2, 2))
                         .Audio(4096)
                         .Build();
  MemorySource source(file);
  const FlacMetadata seen = InspectFlac(source, FlacCheckDepth::kContents).metadata;
  ASSERT_TRUE(seen.commentsSeen);
  std::vector<std::string> entries;
  for (const FlacComment& comment : seen.comments)
    entries.push_back(comment.name + "=" + comment.value);
  EXPECT_EQ(entries, (std::vector<std::string>{"TITLE=a", "artist=X", "ARTIST=Y", "MOOD="}));
  struct CountCase {
    const char* name;
    size_t count;
    const char* first;
  };
  for (const CountCase& c :
       {CountCase{"ARTIST", 2, "X"}, CountCase{"Artist", 2, "X"}, CountCase{"title", 1, "a"},
        CountCase{"MOOD", 1, ""}, CountCase{"ARTIS", 0, nullptr}, CountCase{"GENRE", 0, nullptr}}) {
    SCOPED_TRACE(c.name);
    const std::string* first = nullptr;
    EXPECT_EQ(seen.Count(c.name, &first), c.count);
    if (c.first) {
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(*first, c.first);
    }
  }
  // A back cover is no front cover.
  EXPECT_FALSE(seen.frontCover);
  MemorySource again(file);
  EXPECT_FALSE(InspectFlac(again, FlacCheckDepth::kStructure).metadata.commentsSeen);
}

TEST(InspectFlac, WhatItSeesTellsAChangedMetadataFromTheSame) {
  const Bytes cover = PngImage(4, 4);
  const Bytes base = FlacFixture().Comments({"TITLE=a"}).Picture(3, cover).Audio(4096).Build();
  struct SeenCase {
    const char* name;
    Bytes other;
    bool same;
  };
  const SeenCase cases[] = {
      {"the same bytes", base, true},
      {"a value of the same length",
       FlacFixture().Comments({"TITLE=b"}).Picture(3, cover).Audio(4096).Build(), false},
      {"a name in another letter case",
       FlacFixture().Comments({"title=a"}).Picture(3, cover).Audio(4096).Build(), false},
      {"another picture type",
       FlacFixture().Comments({"TITLE=a"}).Picture(4, cover).Audio(4096).Build(), false},
      {"padding added",
       FlacFixture().Comments({"TITLE=a"}).Picture(3, cover).Padding(10).Audio(4096).Build(),
       false},
  };
  MemorySource baseSource(base);
  const FlacMetadata seen = InspectFlac(baseSource, FlacCheckDepth::kContents).metadata;
  for (const SeenCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.other);
    EXPECT_EQ(InspectFlac(source, FlacCheckDepth::kContents).metadata == seen, c.same);
  }
}

// ---------------------------------------------------------------- the command line

// The parts of a parsed command line that are set, in one line: "command | operands |
// options".
std::string Described(const CommandLine& line) {
  std::string options;
  const auto add = [&options](const std::string& part) {
    options += (options.empty() ? "" : " ") + part;
  };
  const std::pair<const char*, const std::string*> values[] = {{"plugin", &line.pluginPath},
                                                               {"export", &line.exportPath},
                                                               {"import", &line.importPath},
                                                               {"to", &line.toPath},
                                                               {"from", &line.fromPath}};
  for (const auto& value : values) {
    if (!value.second->empty()) add(std::string(value.first) + "=" + *value.second);
  }
  const std::pair<const char*, bool> flags[] = {{"clear", line.clear},
                                                {"json", line.json},
                                                {"dry-run", line.dryRun},
                                                {"help", line.help},
                                                {"version", line.version}};
  for (const auto& flag : flags) {
    if (flag.second) add(flag.first);
  }
  std::string operands;
  for (const std::string& operand : line.operands)
    operands += (operands.empty() ? "" : " ") + operand;
  return line.command + " | " + operands + " | " + options;
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string parsed;  // as Described gives it
};

const CommandLineCase GoodCommandLines[] = {
    {"nothing", {}, " |  | "},
    {"a command and its files", {"show", "a.flac", "b.flac"}, "show | a.flac b.flac | "},
    {"flags among the operands",
     {"set", "--dry-run", "a.flac", "--json", "TITLE=x"},
     "set | a.flac TITLE=x | json dry-run"},
    {"an option before the command",
     {"--plugin", "/lib/x.so", "show", "a.flac"},
     "show | a.flac | plugin=/lib/x.so"},
    {"a value after =", {"cover", "a.flac", "--export=out.png"}, "cover | a.flac | export=out.png"},
    {"a value holding =",
     {"import", "--from=a=b.tags", "x.flac"},
     "import | x.flac | from=a=b.tags"},
    {"a value as the next word",
     {"cover", "a.flac", "--import", "c.png"},
     "cover | a.flac | import=c.png"},
    {"- as a value", {"export", "a.flac", "--to", "-"}, "export | a.flac | to=-"},
    {"- as an operand", {"import", "-"}, "import | - | "},
    {"-- ends the options", {"set", "--", "--json", "-x.flac"}, "set | --json -x.flac | "},
    {"--clear",
     {"import", "--clear", "lib", "--from", "t.tags"},
     "import | lib | from=t.tags clear"},
    {"-h", {"get", "-h"}, "get |  | help"},
    {"--help alone", {"--help"}, " |  | help"},
    {"--version", {"--version"}, " |  | version"},
};

TEST(CommandLine, SplitsCommandOperandsAndOptions) {
  for (const CommandLineCase& c : GoodCommandLines) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.args, line, error)) << error;
    EXPECT_EQ(Described(line), c.parsed);
  }
}

const struct {
  const char* name;
  std::vector<std::string> args;
  const char* error;
} BadCommandLines[] = {
    {"an unknown option", {"set", "--dry", "a.flac"}, "unknown option --dry"},
    {"an unknown short option", {"show", "-x", "a.flac"}, "unknown option -x"},
    {"a flag given a value", {"show", "--json=yes", "a.flac"}, "unknown option --json=yes"},
    {"a value option at the end", {"export", "a.flac", "--to"}, "option --to needs a value"},
    {"--plugin alone", {"--plugin"}, "option --plugin needs a value"},
    {"an empty value after =", {"cover", "a.flac", "--import="}, "option --import needs a value"},
    {"an empty next word", {"cover", "a.flac", "--export", ""}, "option --export needs a value"},
};

TEST(CommandLine, RefusesAnUnknownOptionOrAMissingValue) {
  for (const auto& c : BadCommandLines) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.args, line, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(CommandLine, AParseStartsAfresh) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      ParseCommandLine({"import", "--from=tags.txt", "--clear", "--json", "lib"}, line, error));
  ASSERT_TRUE(ParseCommandLine({"show", "a.flac"}, line, error));
  EXPECT_EQ(Described(line), "show | a.flac | ");
}

// ---------------------------------------------------------------- what a run reports

TEST(RunReport, SummaryCountsEveryOutcome) {
  RunCounts counts;
  counts.done = 3;
  counts.unchanged = 1;
  counts.failed = 0;
  counts.skipped = 2;
  EXPECT_EQ(EditSummary(counts, false), "3 changed, 1 unchanged, 0 failed, 2 skipped");
  EXPECT_EQ(EditSummary(counts, true),
            "3 would change, 1 unchanged, 0 failed, 2 skipped (dry run: nothing was written)");
  EXPECT_EQ(
      ProblemJson("a \"b\".flac", kOutcomeFailed, "no such file"),
      "{\"file\": \"a \\\"b\\\".flac\", \"outcome\": \"failed\", \"error\": \"no such file\"}");
}

TagReading Reading(TagValueKind kind, const std::string& bytes) {
  TagReading reading;
  reading.result = TagResultOk;
  reading.kind = kind;
  reading.bytes = bytes;
  return reading;
}

TEST(TagJson, EachKindOfValueHasItsJson) {
  const std::string seven("\x07\x00\x00\x00", 4);
  const std::string title("a\0\"\0", 4);  // UTF-16LE for a"
  const Bytes png = PngImage(3, 2);
  const std::string pngJson = "{\"size\": " + std::to_string(png.size()) +
                              ", \"type\": \"image/png\", \"width\": 3, \"height\": 2}";
  const struct {
    const char* name;
    TagClass tagClass;
    TagReading reading;
    std::string json;
  } cases[] = {
      {"no value", TagClass::kText, TagReading(), "null"},
      {"text", TagClass::kText, Reading(TagValueKindText, title), "\"a\\\"\""},
      {"number", TagClass::kInteger, Reading(TagValueKindInteger, seven), "7"},
      {"duration", TagClass::kDuration, Reading(TagValueKindInteger, seven), "\"0:00.007\""},
      {"cover", TagClass::kCover, Reading(0, std::string(png.begin(), png.end())), pngJson},
      {"cover of unknown bytes", TagClass::kCover, Reading(0, "xyz"),
       "{\"size\": 3, \"type\": null, \"width\": null, \"height\": null}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadingJson(c.tagClass, c.reading), c.json);
  }
}

}  // namespace
