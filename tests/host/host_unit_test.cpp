// The host's parsing and formatting helpers, case by case: display columns and the progress
// line, error wording, escapes for JSON and for one line of text, file filters, NAME=VALUE
// lines, the command line and the JSON and summary of a run.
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
  // Raw bytes, since some cases hold sequences that are not valid UTF-8.
  std::string text;
  size_t columns;
};

// The width follows the characters and not the bytes. "Cafe" with a combining accent is six bytes
// and four columns, because the accent is drawn over the e and adds none; each of the three
// ideographs is three bytes and two columns, so nine bytes give six. A byte that forms no
// character counts as one column, so the two bytes of the cut sequence give two. The joiner's
// literal is split before b because a hex escape takes in every hex digit that follows it.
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

// The case's name goes into the trace, so a failure says which row of the table it came from.
TEST(DisplayWidth, CountsColumnsAsATerminalDrawsThem) {
  for (const WidthCase& c : WidthCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayWidth(c.text), c.columns);
  }
}

// The four names give the cutting code different trouble: one column per byte, runs of two-column
// characters, wide and narrow ones alternating so that a cut can fall in the middle of a wide one,
// and combining accents that take no column and follow their letter. The third literal is split
// before a, b and c because these are hex digits and would otherwise be read as part of the escape
// before them.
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
    // Starts at no room at all and ends two columns past the full width, so the range takes in the
    // cut names, the exact fit and spare room.
    for (size_t columns = 0; columns <= DisplayWidth(name) + 2; ++columns) {
      SCOPED_TRACE(name + " in " + std::to_string(columns) + " columns");
      const std::string tail = TailInColumns(name, columns);
      EXPECT_LE(DisplayWidth(tail), columns);
      // A name that fits comes back byte for byte, without dots.
      if (DisplayWidth(name) <= columns) {
        EXPECT_EQ(tail, name);
      } else if (columns > 3) {
        // With more than three columns there is room for the dots and something after them. At
        // three or fewer, the test asks just that the result is not too wide. ASSERT ends the test
        // here because substr(3) below throws on a shorter string.
        ASSERT_EQ(tail.compare(0, 3, "..."), 0);
        // What follows the dots must be the last bytes of the name, unchanged. For the first name,
        // which is 32 columns wide, "...01 Track.flac" satisfies all the checks at 16 columns:
        // three for the dots and 13 for the file name.
        const std::string kept = tail.substr(3);
        EXPECT_EQ(name.compare(name.size() - kept.size(), kept.size(), kept), 0);
        // At most one column is lost to a wide character that did not fit.
        EXPECT_GE(DisplayWidth(tail) + 1, columns);
      }
      // The head carries no dots or other mark of the cut, so the whole of it must be the name's
      // first bytes. It is checked at every width, including those where the name fits.
      const std::string head = HeadInColumns(name, columns);
      EXPECT_LE(DisplayWidth(head), columns);
      EXPECT_EQ(name.compare(0, head.size(), head), 0);
    }
  }
}

TEST(ProgressLine, NeverWiderThanTheTerminalLeaves) {
  for (const std::string& name : NamesToCut) {
    // Nineteen columns is the narrowest terminal tried. Down to that width the line must still fit
    // and open with the bar's bracket, whatever becomes of the rest.
    for (size_t width = 19; width <= 120; ++width) {
      SCOPED_TRACE(name + " in " + std::to_string(width) + " columns");
      const std::string line = ProgressLine(2, 12, name, width);
      EXPECT_LE(DisplayWidth(line), width);
      EXPECT_EQ(line.compare(0, 1, "["), 0);
      // From 40 columns on, the end of the bar and the count must be there in full, however long
      // the name is. The index passed is 2 and counts from zero, so the file is shown as the third
      // of 12.
      if (width >= 40) {
        EXPECT_NE(line.find("] 3/12 "), std::string::npos);
      }
    }
  }
}

TEST(ProgressLine, ShowsTheWholeNameWhenItFitsAndItsControlCharactersEscaped) {
  // The bar has 24 cells and shows the files finished before this one, while the count names the
  // file at work. Index 0 of 4 therefore gives an empty bar beside 1/4, and index 2 gives 2 * 24 /
  // 4 = 12 filled cells beside 3/4.
  EXPECT_EQ(ProgressLine(0, 4, "a.flac", 79), "[........................] 1/4 a.flac");
  // The line break in the name comes out as a backslash and an n. Printed raw, it would move the
  // cursor to a new row and break a line that is meant to be redrawn in place.
  EXPECT_EQ(ProgressLine(2, 4, "line\nbreak.flac", 79),
            "[############............] 3/4 line\\nbreak.flac");
}

// ---------------------------------------------------------------- error wording

TEST(ErrorText, TheCommonErrorsReadTheSameOnEverySystem) {
  // The errno values with wording of their own. Zero means no error and gives an empty text, which
  // WithReason then leaves out.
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
    // The other overload takes a std::error_code. One made from std::errc belongs to the generic
    // category, whose values are those of errno, so both ways in must give the same words.
    EXPECT_EQ(ErrorText(std::make_error_code(static_cast<std::errc>(c.error))),
              c.error == 0 ? "" : c.text);
  }
  // An empty reason adds no colon, so a caller can pass on what ErrorText gave without looking at
  // it first.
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
    // JSON must be UTF-8, and gives a byte of no character as its surrogate escape; a listing
    // shows the name's bytes as they are.
    {"a Latin-1 byte", "caf\xE9", "caf\\udce9", "caf\xE9"},
    {"a lone continuation byte", "\x80", "\\udc80", "\x80"},
};

TEST(TextEscape, JsonEscapesDelimitersAndControlsAndRepairsUtf8) {
  for (const EscapeCase& c : EscapeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapedForJson(c.text), c.json);
    // JsonQuoted is the same escape between two quotes, so one column of the table checks both
    // functions.
    EXPECT_EQ(JsonQuoted(c.text), "\"" + c.json + "\"");
  }
}

// Because a backslash is kept as it is, this form is for reading and cannot be turned back: a name
// holding a backslash and an n looks the same as one holding a line break.
TEST(TextEscape, LineEscapesControlsAndKeepsEverythingElse) {
  for (const EscapeCase& c : EscapeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapedForLine(c.text), c.line);
  }
}

TEST(JsonObject, MembersComeInOrderOnOneLine) {
  // An object without members is still valid JSON.
  EXPECT_EQ(JsonObject().Text(), "{}");
  // Each call appends one member and returns the object for the next, so the order of the calls is
  // the order in the text. String escapes its value, while Raw puts its text in untouched and so
  // must be given finished JSON, such as the Text of another object.
  EXPECT_EQ(JsonObject()
                .String("file", "a\n\"b\".flac")
                .Number("track", 7)
                .Null("MOOD")
                .Raw("tags", "{\"TITLE\": \"t\"}")
                .Text(),
            "{\"file\": \"a\\n\\\"b\\\".flac\", \"track\": 7, \"MOOD\": null, "
            "\"tags\": {\"TITLE\": \"t\"}}");
  // The two ends of int64_t must come out digit for digit. Passing them through a double, which
  // holds 53 significant bits, would change the last digits of INT64_MAX.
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
  // Keys go through the same escape as values, which matters when a key is a tag name taken from a
  // file.
  EXPECT_EQ(JsonObject().String("ke\"y", "caf\xE9").Text(), "{\"ke\\\"y\": \"caf\\udce9\"}");
}

// ---------------------------------------------------------------- file filters

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// The pattern must cover the whole name, so "*.flac" fails on "a.flac.bak". A star may stand for
// nothing, a question mark takes exactly one character, and an empty pattern fits just the empty
// name. On "aaab", "*ab" needs a star that can be tried again: its first a meets another a where b
// is wanted, and the star has to grow until the last "ab" is left. "a*b*c" fails on "abcab"
// because no c ends the name.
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

// A filter is a list of patterns parted by semicolons, with the spaces around each dropped. Empty
// entries are passed over and match nothing, so the semicolon that ends "*.flac;" does not let
// "a.ogg" in, and a filter of blanks and semicolons matches no file.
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

struct LinesCase {
  const char* name;
  std::string text;
  std::vector<TagLine> lines;
};

// Each line is split at its first equals sign, so "TITLE=a=b=c" gives the value "a=b=c", and an
// empty value still counts as a line. A byte order mark at the start and the carriage return of a
// CRLF ending are removed. Repeated names are neither merged nor respelt: ARTIST and artist stay
// two entries in their places. "1/15" passes as a TRACKNUMBER because the value is kept as text
// here.
const LinesCase GoodLines[] = {
    {"metaflac's export",
     "TITLE=Kleine Nachtmusik\nARTIST=Zo\xC3\xAB\nTRACKNUMBER=3\n",
     {{"TITLE", "Kleine Nachtmusik"}, {"ARTIST", "Zo\xC3\xAB"}, {"TRACKNUMBER", "3"}}},
    {"no newline at the end", "GENRE=Jazz", {{"GENRE", "Jazz"}}},
    {"CRLF and a byte order mark",
     "\xEF\xBB\xBFTITLE=a\r\nMOOD=b\r\n",
     {{"TITLE", "a"}, {"MOOD", "b"}}},
    {"empty lines passed over", "\n\nTITLE=a\n\n\nALBUM=b\n", {{"TITLE", "a"}, {"ALBUM", "b"}}},
    {"names spelt as given", "title=x\nZq_Custom=y\n", {{"title", "x"}, {"Zq_Custom", "y"}}},
    {"repeats and names outside the table",
     "ARTIST=a\nCOMPOSER=b\nartist=c\nTRACKNUMBER=1/15\n",
     {{"ARTIST", "a"}, {"COMPOSER", "b"}, {"artist", "c"}, {"TRACKNUMBER", "1/15"}}},
    {"a name of spaces and punctuation", "MY TAG (x)=v\n", {{"MY TAG (x)", "v"}}},
    {"a value holding =", "TITLE=a=b=c\n", {{"TITLE", "a=b=c"}}},
    {"an empty value", "TITLE=\n", {{"TITLE", ""}}},
    {"nothing at all", "", {}},
};

void ExpectLines(const std::vector<TagLine>& got, const std::vector<TagLine>& expected) {
  // A failed ASSERT returns from this helper and not from the test that called it. That is enough
  // to keep the loop from indexing past the shorter list.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, expected[i].name);
    EXPECT_EQ(got[i].value, expected[i].value);
  }
}

TEST(TagLines, ParseGivesEveryLineInOrder) {
  for (const LinesCase& c : GoodLines) {
    SCOPED_TRACE(c.name);
    std::vector<TagLine> lines;
    std::string reason;
    // The parser's own reason is printed when a good text is refused, which tells more than the
    // bare failure.
    ASSERT_TRUE(ParseTagLines(c.text, lines, reason)) << reason;
    ExpectLines(lines, c.lines);
  }
}

// Lines are counted from one, and the reason quotes the offending name or value with its bytes as
// they were, including the tab or the Latin-1 byte. The NUL case is the exception and names just
// the tag. Its length of 10 is counted out: five for TITLE, one for the equals sign, three for the
// value and one for the newline. The tilde is the first character past '}', which makes it the
// nearest refused name on that side.
const struct {
  const char* name;
  std::string text;
  const char* reason;
} BadLines[] = {
    {"a line without =", "TITLE=a\njust text\n", "line 2: not a NAME=VALUE line"},
    {"the duration", "DURATION=5\n",
     "line 1: value not allowed for this tag (DURATION=5: it comes from the audio)"},
    {"text that is not UTF-8", "TITLE=caf\xE9\n",
     "line 1: value not allowed for this tag (TITLE=caf\xE9: not UTF-8)"},
    {"an empty name", "=x\n", "line 1: not a comment name ()"},
    {"a NUL in a value", std::string("TITLE=a\0b\n", 10),
     "line 1: value not allowed for this tag (TITLE: it holds a NUL byte)"},
    {"a name with a byte past '}'", "A~B=x\n", "line 1: not a comment name (A~B)"},
    {"a name with a control character", "A\tB=x\n", "line 1: not a comment name (A\tB)"},
};

TEST(TagLines, ParseRefusesWithTheLineAndTheReason) {
  for (const auto& c : BadLines) {
    SCOPED_TRACE(c.name);
    std::vector<TagLine> lines;
    std::string reason;
    EXPECT_FALSE(ParseTagLines(c.text, lines, reason));
    // Just the result and the reason are checked; what the list holds after a refusal is left
    // open, so callers should not rely on it.
    EXPECT_EQ(reason, c.reason);
  }
}

// A change in one line: "set NAME=v1,v2", "add NAME=v", "clear".
std::string Described(const TagChange& change) {
  std::string values;
  for (const std::string& value : change.values) values += (values.empty() ? "" : ",") + value;
  // An action the import has no use for reads as "other", so it shows up as a plain mismatch in
  // the compared lists.
  switch (change.action) {
    case TagChange::Action::kSetComments:
      return "set " + change.tag.name + "=" + values;
    case TagChange::Action::kAddComment:
      return "add " + change.tag.name + "=" + change.text;
    case TagChange::Action::kRemoveAllComments:
      return "clear";
    default:
      return "other";
  }
}

TEST(TagLines, ImportSetsTheFirstRunOfANameAndAppendsItsLaterLines) {
  // Lines one and two are a run of one name and become a single set with both values. The third is
  // the same name in another letter case, so it is added, in its own spelling. B is new and is
  // set. The last A comes after its name was already set, so it is added too and the earlier
  // values stay.
  const std::vector<TagLine> lines = {{"A", "1"}, {"A", "2"}, {"a", "3"}, {"B", "4"}, {"A", "5"}};
  const std::vector<std::string> expected = {"set A=1,2", "add a=3", "set B=4", "add A=5"};
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "cleared" : "kept");
    std::vector<std::string> got;
    for (const TagChange& change : ImportChanges(lines, clear)) got.push_back(Described(change));
    std::vector<std::string> want = expected;
    // The clear has to come first: placed after the sets, it would remove what they had just
    // written.
    if (clear) want.insert(want.begin(), "clear");
    EXPECT_EQ(got, want);
  }
}

TEST(TagLines, FormatWritesMetaflacsLinesAndRefusesALineBreak) {
  std::string text, reason;
  ASSERT_TRUE(
      FormatTagLines({{"TITLE", "a=b"}, {"TRACKNUMBER", "7"}, {"ALBUM", ""}}, text, reason));
  // A tag with an empty value still gets its line, and the equals sign in "a=b" needs no escape
  // because the parser splits at the first one.
  EXPECT_EQ(text, "TITLE=a=b\nTRACKNUMBER=7\nALBUM=\n");
  // Either character alone is refused, as a reader that ends lines at one or the other would take
  // the rest of the value for a new line.
  for (const char* value : {"first\nsecond", "carriage\rreturn"}) {
    SCOPED_TRACE(value);
    // The good TITLE ahead of it does not save the list: one value that cannot be written refuses
    // the whole, and the reason names the tag that holds it.
    EXPECT_FALSE(FormatTagLines({{"TITLE", "ok"}, {"MOOD", value}}, text, reason));
    EXPECT_EQ(reason, "MOOD holds a line break, which a NAME=VALUE line cannot carry");
  }
}

TEST(TagLines, WhatFormatWritesParsesBackToTheSameLines) {
  // The values picked are those a round trip could lose: characters of three and four bytes, the
  // same name in two spellings, and an empty value at the very end.
  const std::vector<TagLine> tags = {{"TITLE", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xBB"},
                                     {"ARTIST", "Zo\xC3\xAB"},
                                     {"artist", "again"},
                                     {"RATING", "5"},
                                     {"DATE", ""}};
  std::string text, reason;
  ASSERT_TRUE(FormatTagLines(tags, text, reason));
  std::vector<TagLine> lines;
  ASSERT_TRUE(ParseTagLines(text, lines, reason)) << reason;
  ExpectLines(lines, tags);
}

// ---------------------------------------------------------------- the command line

// The parts of a parsed command line that are set, in one line: "command | operands |
// options".
std::string Described(const CommandLine& line) {
  std::string options;
  const auto add = [&options](const std::string& part) {
    options += (options.empty() ? "" : " ") + part;
  };
  // The order of these tables fixes the order of the printed options, not the order they were
  // typed in. That is why "--dry-run" before "--json" is expected as "json dry-run".
  const std::pair<const char*, const std::string*> values[] = {{"plugin", &line.pluginPath},
                                                               {"export", &line.exportPath},
                                                               {"import", &line.importPath},
                                                               {"to", &line.toPath},
                                                               {"from", &line.fromPath}};
  for (const auto& value : values) {
    // An empty string stands for an option that was not given. Nothing is hidden by this, since
    // the parser refuses an option whose value is empty.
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
  // Operands are joined by single spaces, so the cases use operands without spaces; one that held
  // a space would read as two.
  for (const std::string& operand : line.operands)
    operands += (operands.empty() ? "" : " ") + operand;
  return line.command + " | " + operands + " | " + options;
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string parsed;  // as Described gives it
};

// The first word that is neither an option nor an option's value is the command, so "/lib/x.so"
// after "--plugin" is not mistaken for it. A value after an equals sign starts at the first one,
// which leaves "a=b.tags" whole. A lone dash is an ordinary word, as a value or as an operand.
// After "--", which is itself dropped, words with dashes are operands. Having no command at all is
// not an error to the parser.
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

// The message repeats the whole word as typed, so "--json=yes" is reported with its value: a flag
// takes none. Options cannot be shortened, which is why "--dry" does not stand for "--dry-run". An
// empty value is treated like a missing one, whether it follows an equals sign or is the next
// word.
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
  // One object is used for both parses on purpose. If the second kept anything of the first, the
  // description would still hold "lib" among the operands or "from=tags.txt clear json" among the
  // options.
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
  // A count of zero is printed too, so the line has the same four parts after every run.
  EXPECT_EQ(EditSummary(counts, false), "3 changed, 1 unchanged, 0 failed, 2 skipped");
  // In a dry run the same counter is worded as what would change, and the note at the end says
  // that no file was touched.
  EXPECT_EQ(EditSummary(counts, true),
            "3 would change, 1 unchanged, 0 failed, 2 skipped (dry run: nothing was written)");
  // The file name is escaped as any JSON string, and the outcome constant comes out as the word
  // "failed".
  EXPECT_EQ(
      ProblemJson("a \"b\".flac", kOutcomeFailed, "no such file"),
      "{\"file\": \"a \\\"b\\\".flac\", \"outcome\": \"failed\", \"error\": \"no such file\"}");
}

// Makes a reading that succeeded, with its bytes as a plug-in would hand them over. The result has
// to be set by hand because a TagReading left as constructed stands for no value, which the first
// case below relies on.
TagReading Reading(TagValueKind kind, const std::string& bytes) {
  TagReading reading;
  reading.result = TagResultOk;
  reading.kind = kind;
  reading.bytes = bytes;
  return reading;
}

TEST(TagJson, EachKindOfValueHasItsJson) {
  // The number 7 as four little-endian bytes. The length is given because the string would
  // otherwise end at the first zero byte.
  const std::string seven("\x07\x00\x00\x00", 4);
  const std::string title("a\0\"\0", 4);  // UTF-16LE for a"
  const Bytes png = PngImage(3, 2);
  // The size is taken from the generated image, so the expectation holds if the fixture's encoding
  // changes; the width and height are the ones asked of PngImage.
  const std::string pngJson = "{\"size\": " + std::to_string(png.size()) +
                              ", \"type\": \"image/png\", \"width\": 3, \"height\": 2}";
  // The tag's class decides the form, not the kind of value alone: the same four bytes read as 7
  // for an integer tag and as "0:00.007" for a duration, which counts milliseconds. A cover gives
  // facts about the picture in place of its bytes. When the bytes are no known image, the size is
  // still given and the other members are null, so the object has the same keys either way.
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
