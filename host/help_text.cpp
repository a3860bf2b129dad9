// The help of the program and of each command.
#include "host/help_text.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/image_sniff.h"
#include "core/tag_table.h"
#include "host/commands.h"
#include "host/picture_types.h"

namespace {

// Builds the help texts as strings and prints them. HelpText picks the program's text or looks a
// command up in a table, passes the text through Filled, and then appends shared blocks chosen by
// small predicates on the command's name. Filled works one paragraph at a time: it replaces @...@
// placeholders with lists taken from the tag and image format tables, and wraps anew the prose
// whose length this changes. The shared blocks begin with a newline, which makes the blank line
// that sets them off from the text before. PrintHelp sends the result to standard output.
struct CommandHelp {
  // Compared exactly, letter case included, with the name asked for.
  const char* command;
  // Text before filling: it may hold @...@ placeholders, and it ends with a single newline so that
  // a shared block's own leading newline yields exactly one blank line.
  const char* text;
};

// Lines are broken by hand and printed so, except in a paragraph that holds an '@'. The one
// placeholder here stands among the indented command lines, so that paragraph keeps its lines too
// and the filled line may run long. The arrow is written as its three UTF-8 bytes; a hex escape
// swallows every hex digit after it, so text beginning with one must start a new literal.
constexpr char kProgramHelp[] =
    "usage: tessary-tag [--plugin MODULE] COMMAND [ARGS...]\n"
    "\n"
    "Reads and writes the tags of FLAC files through a tag plug-in.\n"
    "\n"
    "commands:\n"
    "  show FILE...                  every tag, comment and picture of each file\n"
    "  get FILE TAG                  one tag's values\n"
    "  set FILE... TAG=VALUE...      give each tag the values given\n"
    "  set FILE... --add TAG=VALUE   append a comment\n"
    "  remove FILE... TAG...         delete every comment of each tag\n"
    "  remove --all FILE...          delete every comment\n"
    "  cover FILE --export OUT       save the front cover\n"
    "  cover FILE... --import IMAGE  replace the front cover (@FORMAT_LIST@)\n"
    "  cover FILE... --clear         remove every front cover\n"
    "  picture list FILE...          every picture, of any type\n"
    "  picture export TYPE FILE --to OUT      save the first picture of a type\n"
    "  picture import TYPE FILE... --from IMAGE  replace the picture of a type\n"
    "  picture remove TYPE FILE...   remove every picture of a type\n"
    "  export FILE... [--to OUT]     write the comments as NAME=VALUE lines to FILE.tags\n"
    "  import FILE... [--from TAGS]  set the comments of NAME=VALUE lines from FILE.tags\n"
    "  register MODULE               register a plug-in module\n"
    "  unregister MODULE             unregister a plug-in module\n"
    "  plugins                       list the registered tag plug-ins\n"
    "\n"
    "options:\n"
    "  --json           one JSON object per file on standard output, for every command\n"
    "  --dry-run        set, remove, cover --import/--clear and import: print old \xE2\x86\x92\n"
    "                   new for each file and write nothing\n"
    "  --plugin MODULE  use this module for every file\n"
    "  --jobs N         work on N files at a time (default: one per online core); Ctrl-C\n"
    "                   finishes the files in hand, prints the counts and exits with 130\n"
    "\n"
    "set gives a tag the one value given in place of every value it had (several\n"
    "TAG=VALUE of one name give it several values); setting the value a file already\n"
    "holds leaves the file as it is. remove deletes every comment of a tag's name. Other\n"
    "comments are left as they are. A TAG is one of the host's tags or any Vorbis comment\n"
    "name, reached through the plug-in's ITagMetadata.\n"
    "\n"
    "A FILE may be a folder: every *.flac file beneath it is used. Symbolic links to files\n"
    "and folders are followed, a folder is walked once however many links lead to it, and\n"
    "a file reached by two names is used once. A *.flac entry that cannot be used (it\n"
    "cannot be read, is a broken link, is no regular file, or has a name the plug-in cannot\n"
    "be given) is skipped, with the reason on standard error; a folder that cannot be read\n"
    "is skipped the same way. The closing line counts every entry: changed, unchanged,\n"
    "failed and skipped.\n"
    "\n"
    "Every failure names the file and the reason. Exit status: 0 done; 1 a file failed or\n"
    "an entry was skipped; 2 the command line cannot be followed (an unknown command,\n"
    "option or tag, a tag that cannot be written such as DURATION, or a value a tag cannot\n"
    "take), and then no file was changed; 3 get, cover --export or picture export found\n"
    "no value.\n"
    "\n"
    "With --json, a file name (or text) with bytes that are no UTF-8 gives each such byte\n"
    "as \\udcXX, U+DC00 plus the byte, as Python's surrogateescape does: os.fsencode(name)\n"
    "gives the bytes back.\n"
    "\n"
    "Plug-ins are found in the registry file named by ZQINTRFU_REGISTRY, else in\n"
    "ZQIntrfu/registry.txt in the user's data folder; --plugin MODULE uses that module\n"
    "for every file instead.\n"
    "\n"
    "'tessary-tag COMMAND --help' describes a command.\n";

// Appended for the commands TakesTags names. It is a single paragraph with a placeholder, so
// Filled rewraps all of it, and the line breaks written here do not survive; the leading newline
// does, because Filled sets it aside before wrapping.
constexpr char kTagsHelp[] =
    "\n"
    "TAG is @TAGS@, in any letter case, or a numeric tag identifier. Any other\n"
    "Vorbis comment name (1 or more characters from space to '}' without '=', in any\n"
    "letter case) is a TAG too, reached through the plug-in's ITagMetadata.\n";

// HelpText searches this from the top, so the order of entries has no effect on the result. A
// command without an entry here has no help: HelpText returns false for it. The usage paragraphs
// indent their continuation lines, which would keep Filled from rewrapping them even if they held
// a placeholder.
const CommandHelp kHelps[] = {
    {"show",
     "usage: tessary-tag show [--json] FILE...\n"
     "\n"
     "Shows every tag that has a value, the duration as m:ss.mmm and the front cover's\n"
     "size, type and pixel size; a number whose comments say otherwise than it reads is\n"
     "followed by what they hold: 'TRACKNUMBER  1 (stored as \"1/15\")'. Then, where the\n"
     "plug-in lists them, the vendor string, every comment in file order as NAME=VALUE\n"
     "(repeats and names outside the tags included) and every picture with its type,\n"
     "MIME type, pixel size, depth, size and description. With --json, one JSON object per\n"
     "file and line: {\"file\", \"outcome\": \"read\", every tag, \"vendor\", \"comments\":\n"
     "[{\"name\", \"value\"}], \"pictures\": [{\"index\", \"type\", \"type_name\", \"mime\",\n"
     "\"description\", \"width\", \"height\", \"depth\", \"colors\", \"size\"}]}; tags\n"
     "without a value are null there, and DURATION_MS gives the duration in milliseconds.\n"
     "A file that fails gives {\"file\", \"outcome\": \"failed\", \"error\"}, a skipped\n"
     "entry the same with \"skipped\".\n"},
    {"get",
     "usage: tessary-tag get [--json] FILE TAG\n"
     "\n"
     "Prints a text tag's or a comment name's every value, one a line, in file order; a\n"
     "number as the host reads it; for COVER its size, type and pixel size. Exits with 3\n"
     "when the tag has no value, 1 when the file cannot be read, 2 for an unknown TAG.\n"
     "With --json: {\"file\", \"outcome\": \"read\" or \"no_value\", \"tag\", \"value\",\n"
     "\"values\"}, the value a string, a number, a cover object or null, and \"values\"\n"
     "every comment of the name as stored (where the plug-in lists them).\n"},
    {"set",
     "usage: tessary-tag set [--json] [--dry-run] FILE... TAG=VALUE...\n"
     "       tessary-tag set [--json] [--dry-run] FILE... [TAG=VALUE...] --add TAG=VALUE...\n"
     "\n"
     "Sets each TAG to VALUE in every FILE, replacing every value the tag has: the first\n"
     "comment of its name (in any letter case) takes VALUE where it stands, later ones are\n"
     "deleted, and a tag the file lacks is added. Several TAG=VALUE of one name give it\n"
     "those values, in that order: the first where the first comment stood, the others\n"
     "after it. --add TAG=VALUE (as often as needed) appends one more comment after the\n"
     "last one. Setting the value a tag already reads as changes nothing; the file keeps\n"
     "its bytes and modification time. Other comments stay as they are. DURATION comes\n"
     "from the audio and COVER is a picture: neither can be set (exit status 2).\n"
     "\n"
     "Values are UTF-8 text; @NUMBER_TAGS@ take whole numbers in decimal.\n"
     "'TAG=' stores an empty value, which reads back as no value; on a tag the file lacks\n"
     "it changes nothing. A change is made to all files or, when a value is refused, to\n"
     "none (exit status 2); with several files a closing line counts those changed,\n"
     "unchanged (the plug-in had nothing to write to them), failed and skipped. A FILE\n"
     "whose name looks like TAG=VALUE is given as ./NAME.\n"},
    {"remove",
     "usage: tessary-tag remove [--json] [--dry-run] FILE... TAG...\n"
     "       tessary-tag remove [--json] [--dry-run] --all FILE...\n"
     "\n"
     "Removes each TAG from every FILE: every comment of its name, in any letter case, is\n"
     "deleted, and the other comments stay as they are. --all removes every comment (the\n"
     "vendor string and the pictures stay). Removing COVER removes every front cover. A\n"
     "tag that is not there is no failure. DURATION comes from the audio and cannot be\n"
     "removed (exit status 2). A word before the last TAG is taken for a TAG when it is a\n"
     "known tag, or letters, digits and underscores that name no file.\n"},
    {"export",
     "usage: tessary-tag export [--json] FILE...\n"
     "       tessary-tag export FILE --to OUT\n"
     "\n"
     "Writes each FILE's comments as NAME=VALUE lines in UTF-8, one comment a line in file\n"
     "order with names spelt as stored, repeats included, as metaflac's --export-tags-to\n"
     "does; from a plug-in without ITagMetadata, its tags that have a value (not\n"
     "DURATION, which comes from the audio, nor COVER; see 'cover --export').\n"
     "The lines of each file go to FILE.tags beside it, which is replaced; for a folder,\n"
     "beside each of its files. With --to OUT, one FILE's lines go to OUT instead, or to\n"
     "standard output for '-'. A value that holds a line break cannot be written as a line:\n"
     "that file fails. With --json: {\"file\", \"outcome\": \"exported\", \"to\", \"tags\",\n"
     "\"comments\": [{\"name\", \"value\"}]}.\n"},
    {"import",
     "usage: tessary-tag import [--json] [--dry-run] [--clear] FILE...\n"
     "       tessary-tag import [--json] [--dry-run] [--clear] FILE... --from TAGS\n"
     "\n"
     "Sets the comments of NAME=VALUE lines (UTF-8; metaflac's --export-tags-to writes\n"
     "them, --import-tags-from reads them): each FILE takes the lines of FILE.tags beside\n"
     "it, or with --from TAGS every FILE takes the lines of TAGS ('-' for standard input).\n"
     "Each name of the lines gets their values, as stored: the first run of lines of a name\n"
     "takes the place of its first comment, each later line of it is appended. Names the\n"
     "lines do not give stay as they are, unless --clear removes every comment first (the\n"
     "pictures always stay); then the file holds exactly the lines, in their order and\n"
     "spelling. Empty lines are passed over. A line that is not NAME=VALUE, a name no\n"
     "comment can have, a value that is not UTF-8, or DURATION fails the file, naming the\n"
     "line; a TAGS file is checked before any file is touched. export then import --clear\n"
     "on another file gives it the same comments, repeats and order included.\n"},
    {"cover",
     "usage: tessary-tag cover [--json] FILE --export OUT\n"
     "       tessary-tag cover [--json] [--dry-run] [--description TEXT] FILE... --import IMAGE\n"
     "       tessary-tag cover [--json] [--dry-run] FILE... --clear\n"
     "\n"
     "Saves the front cover's bytes to OUT as they are (exit status 3 when there is none),\n"
     "replaces the front cover with a @FORMATS@ image, or removes every\n"
     "front cover, so that none is left however many the file held. A new cover has the\n"
     "description given with --description, else none: never the old cover's. An image\n"
     "whose header the plug-in cannot read is refused.\n"},
    {"picture",
     "usage: tessary-tag picture list [--json] FILE...\n"
     "       tessary-tag picture export [--json] TYPE FILE --to OUT\n"
     "       tessary-tag picture import [--json] [--dry-run] [--description TEXT] TYPE FILE... "
     "--from IMAGE\n"
     "       tessary-tag picture remove [--json] [--dry-run] TYPE FILE...\n"
     "\n"
     "Every picture of a file, through the plug-in's ITagMetadata. list shows each one's\n"
     "place, type, MIME type, pixel size, depth, size and description (with --json:\n"
     "{\"file\", \"outcome\": \"read\", \"pictures\": [...]} as 'show' gives them). export\n"
     "saves the bytes of the first picture of TYPE to OUT (exit status 3 when there is\n"
     "none). import puts the image (@FORMATS@) in the place of the first\n"
     "picture of TYPE, or adds it, with the description given, else none; the other\n"
     "pictures of that type stay. remove removes every picture of TYPE. TYPE is a number\n"
     "or a name:\n"},
    {"register",
     "usage: tessary-tag register [--json] MODULE\n"
     "\n"
     "Loads the plug-in module and calls its DllRegisterServer, which records the plug-in\n"
     "in the registry file.\n"},
    {"unregister",
     "usage: tessary-tag unregister [--json] MODULE\n"
     "\n"
     "Loads the plug-in module and calls its DllUnregisterServer.\n"},
    {"plugins",
     "usage: tessary-tag plugins [--json]\n"
     "\n"
     "Lists the registered tag plug-ins: display name, file filter and module path. With\n"
     "--json, one {\"name\", \"filter\", \"module\"} per plug-in; a module that cannot be\n"
     "loaded has \"filter\": null and an \"error\".\n"},
};

// For the commands that change tags.
constexpr char kChangeHelp[] =
    "\n"
    "--dry-run makes the changes in the plug-in only, prints each file with '  TAG  old "
    "\xE2\x86\x92\n"
    "new' (or 'value (unchanged)') and writes nothing: every file keeps its bytes and\n"
    "modification time. A file beside which the journal of an earlier commit stands (one\n"
    "cut short) is not opened, since opening it settles that commit: it counts as failed.\n"
    "--json prints one object per file instead of the closing line:\n"
    "{\"file\", \"outcome\": \"changed\" or \"unchanged\", \"tags\": {TAG: {\"old\", \"new\"}}},\n"
    "with \"dry_run\": true in a dry run; a failed file gives {\"file\", \"outcome\":\n"
    "\"failed\", \"error\"} and a skipped entry the same with \"skipped\".\n";

// Appended without passing through Filled, as kChangeHelp is, so a placeholder put in either would
// be printed literally.
constexpr char kPluginHelp[] =
    "\n"
    "The plug-in for each file is the registered one whose file filter matches its name;\n"
    "--plugin MODULE uses that module for every file instead.\n";

// The widest line of the help's paragraphs.
constexpr size_t kHelpWidth = 86;

// "A, B or C".
std::string SpokenList(const std::vector<std::string>& words, const char* lastJoin) {
  // `lastJoin` goes before the last word only and brings its own spaces. With " or ", three words
  // give "A, B or C", two give "A or B", one gives "A" and none gives an empty string. With ", "
  // the result is a plain comma list.
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) {
    // At i = 0 nothing is joined, so a single word, which is both first and last, gets no
    // `lastJoin` in front of it.
    if (i > 0) list += i + 1 == words.size() ? lastJoin : ", ";
    list += words[i];
  }
  return list;
}

// Names in the order KnownTags gives them: the integer tags alone when `numbersOnly` is true,
// otherwise every tag. The last join differs because of the sentences they fill: "TAG is A, B or
// C", but "A, B and C take whole numbers".
std::string TagNames(bool numbersOnly) {
  std::vector<std::string> names;
  for (const TagInfo& tag : KnownTags()) {
    if (!numbersOnly || tag.tagClass == TagClass::kInteger) names.push_back(tag.name);
  }
  return SpokenList(names, numbersOnly ? " and " : " or ");
}

// Replaces every occurrence in place. `placeholder` must not be empty, since an empty string is
// found at every position and the loop would not end.
void Replace(std::string& text, const std::string& placeholder, const std::string& value) {
  // The search resumes behind the inserted value, not at its start, so a value that itself
  // contained the placeholder would not be expanded again without end.
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// The paragraph's words in lines of at most kHelpWidth columns.
std::string Wrapped(const std::string& paragraph) {
  // `word` collects the characters since the last break, `line` the words already accepted for the
  // current line, and `out` the finished lines, each with its newline.
  std::string out, line, word;
  // Runs one step past the end, where `c` becomes a space. That closes the last word; without it,
  // a paragraph that does not end in a space or newline would lose its final word.
  for (size_t i = 0; i <= paragraph.size(); ++i) {
    const char c = i < paragraph.size() ? paragraph[i] : ' ';
    // Old line breaks count as spaces, so the paragraph's former layout is forgotten.
    if (c != ' ' && c != '\n') {
      word += c;
      continue;
    }
    // Runs of spaces and newlines collapse here: the second separator in a row finds no word to
    // place. "ab  cd\n" becomes "ab cd\n".
    if (word.empty()) continue;
    // The 1 is the space that would join the word. With 80 columns in `line`, a word of 5 makes 86
    // and stays, while a word of 6 makes 87 and starts a new line. The test for an empty line lets
    // a word wider than the limit stand alone, uncut, with no blank line before it. Lengths are in
    // bytes, so a non-ASCII character counts for more than one column.
    if (!line.empty() && line.size() + 1 + word.size() > kHelpWidth) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  }
  // The last line is still pending when the loop ends. The result always ends in one newline, as
  // the paragraph it replaces does.
  return out + line + "\n";
}

// The help with the lists that come from the tables filled in. A paragraph that held one is
// wrapped anew; a list line is left as long as it comes out.
std::string Filled(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    // Paragraphs are cut between the two newlines of a blank line: the first ends this paragraph,
    // the second opens the next. "a\n\nb\n" splits into "a\n" and "\nb\n", so joining the pieces
    // again restores the blank lines.
    size_t end = text.find("\n\n", start);
    // The + 1 keeps the first newline in this paragraph and also guarantees that `end` lies past
    // `start`, so the loop moves on even where several blank lines follow each other.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string paragraph = text.substr(start, end - start);
    // A paragraph with a list line (two spaces in, "commands:" above them) keeps its lines.
    const bool prose = paragraph.find('@') != std::string::npos &&
                       ("\n" + paragraph).find("\n  ") == std::string::npos;
    // These must come after `prose` is worked out, because they remove the '@' it looks for. Their
    // order among themselves is free: no placeholder occurs inside another, as "@NUMBER_TAGS@" has
    // an underscore before "TAGS@", not an '@'.
    Replace(paragraph, "@TAGS@", TagNames(false));
    Replace(paragraph, "@NUMBER_TAGS@", TagNames(true));
    Replace(paragraph, "@FORMATS@", ImageFormatNames(" or "));
    Replace(paragraph, "@FORMAT_LIST@", ImageFormatNames(", "));
    if (prose) {
      // The leading newlines are the blank line before the paragraph. Wrapped would drop them as
      // mere separators, so they are split off and put back. A prose paragraph held an '@', so
      // there is text after them to find.
      const size_t lead = paragraph.find_first_not_of('\n');
      paragraph = paragraph.substr(0, lead) + Wrapped(paragraph.substr(lead));
    }
    out += paragraph;
    start = end;
  }
  return out;
}

// Commands whose help explains what a TAG may be. import has no TAG among its operands, but the
// names in its NAME=VALUE lines are tags.
bool TakesTags(const std::string& command) {
  return command == "get" || command == "set" || command == "remove" || command == "import";
}

// Commands that get kChangeHelp, with its account of --dry-run and of the JSON for changes. cover
// and picture are here for their importing and removing forms, although both can also export.
bool ChangesTags(const std::string& command) {
  return command == "set" || command == "remove" || command == "cover" || command == "import" ||
         command == "picture";
}

// Builds on TakesTags, so a command added there gets the plug-in paragraph as well. register,
// unregister and plugins are in none of the three predicates, and their help is the table's text
// alone.
bool UsesPlugins(const std::string& command) {
  return TakesTags(command) || command == "show" || command == "cover" || command == "export" ||
         command == "picture";
}

}  // namespace

// Follows the order of kImageFormats. ReadImageFile uses it too for its refusal message, so the
// help and that message name the same formats.
std::string ImageFormatNames(const char* lastJoin) {
  std::vector<std::string> names;
  for (const ImageFormat& format : kImageFormats) names.push_back(format.name);
  return SpokenList(names, lastJoin);
}

// Replaces what `text` held on success and leaves it untouched when the command is unknown.
bool HelpText(const std::string& command, std::string& text) {
  // "help" has no entry in kHelps, so it must be caught before the search; otherwise it would be
  // reported as a command that does not exist.
  if (command.empty() || command == "help") {
    text = Filled(kProgramHelp);
    return true;
  }
  for (const CommandHelp& help : kHelps) {
    // A std::string is compared with a C string here, so the contents are compared, not the
    // pointers.
    if (command != help.command) continue;
    text = Filled(help.text);
    // Must come first among the additions: the picture text ends in "TYPE is a number or a name:",
    // and the list of types completes that sentence.
    if (command == "picture") text += PictureTypeList();
    // For set, for instance, the tag block comes first, then the change block, then the plug-in
    // block. Only the tag block holds a placeholder, so it alone is filled here.
    if (TakesTags(command)) text += Filled(kTagsHelp);
    if (ChangesTags(command)) text += kChangeHelp;
    if (UsesPlugins(command)) text += kPluginHelp;
    return true;
  }
  return false;
}

// Returns false without printing anything when the command does not exist, which leaves the caller
// to report it.
bool PrintHelp(const std::string& command) {
  std::string text;
  if (!HelpText(command, text)) return false;
  // fputs adds no newline of its own; the texts already end with theirs.
  std::fputs(text.c_str(), stdout);
  return true;
}
