// The help of the program and of each command.
#include <cstdio>
#include <string>

#include "host/commands.h"

namespace {

struct CommandHelp {
  const char* command;
  const char* text;
};

constexpr char kProgramHelp[] =
    "usage: tessary-tag [--plugin MODULE] COMMAND [ARGS...]\n"
    "\n"
    "Reads and writes the tags of FLAC files through a tag plug-in.\n"
    "\n"
    "commands:\n"
    "  show FILE...                  every tag of each file\n"
    "  get FILE TAG                  one tag's value\n"
    "  set FILE... TAG=VALUE...      give each tag one value\n"
    "  remove FILE... TAG...         delete every comment of each tag\n"
    "  cover FILE --export OUT       save the front cover\n"
    "  cover FILE... --import IMAGE  replace the front cover (PNG, JPEG, GIF, WebP, AVIF)\n"
    "  cover FILE... --clear         remove the front cover\n"
    "  export FILE... [--to OUT]     write the tags as NAME=VALUE lines to FILE.tags\n"
    "  import FILE... [--from TAGS]  set the tags of NAME=VALUE lines from FILE.tags\n"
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
    "set gives a tag the one value given in place of every value it had; setting the\n"
    "value a file already holds leaves the file as it is. remove deletes every comment of\n"
    "a tag's name. Other comments are left as they are.\n"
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
    "option or tag, or a value a tag cannot take), and then no file was changed; 3 get\n"
    "found no value.\n"
    "\n"
    "Plug-ins are found in the registry file named by ZQINTRFU_REGISTRY, else in\n"
    "ZQIntrfu/registry.txt in the user's data folder; --plugin MODULE uses that module\n"
    "for every file instead.\n"
    "\n"
    "'tessary-tag COMMAND --help' describes a command.\n";

constexpr char kTagsHelp[] =
    "\n"
    "TAG is ALBUM, ARTIST, GENRE, TITLE, DATE, DURATION, TRACKNUMBER, MOOD, ZQ_CUSTOM,\n"
    "RATING, TEMPO or COVER, in any letter case, or a numeric tag identifier.\n";

const CommandHelp kHelps[] = {
    {"show",
     "usage: tessary-tag show [--json] FILE...\n"
     "\n"
     "Shows every tag that has a value, the duration as m:ss.mmm and the front cover's\n"
     "size, type and pixel size. With --json, one JSON object per file and line:\n"
     "{\"file\", \"outcome\": \"read\", and every tag}; tags without a value are null there,\n"
     "and DURATION_MS gives the duration in milliseconds. A file that fails gives\n"
     "{\"file\", \"outcome\": \"failed\", \"error\"}, a skipped entry the same with "
     "\"skipped\".\n"},
    {"get",
     "usage: tessary-tag get [--json] FILE TAG\n"
     "\n"
     "Prints one tag's value; for COVER its size, type and pixel size. Exits with 3 when\n"
     "the tag has no value, 1 when the file cannot be read, 2 for an unknown TAG. With\n"
     "--json: {\"file\", \"outcome\": \"read\" or \"no_value\", \"tag\", \"value\"}, the value a\n"
     "string, a number, a cover object or null.\n"},
    {"set",
     "usage: tessary-tag set [--json] [--dry-run] FILE... TAG=VALUE...\n"
     "\n"
     "Sets each TAG to VALUE in every FILE, replacing every value the tag has: the first\n"
     "comment of its name (in any letter case) takes VALUE where it stands, later ones are\n"
     "deleted, and a tag the file lacks is added. Setting the value a tag already reads as\n"
     "changes nothing; the file keeps its bytes and modification time. Other comments stay\n"
     "as they are.\n"
     "\n"
     "Values are UTF-8 text; TRACKNUMBER, RATING and TEMPO take whole numbers in decimal.\n"
     "'TAG=' stores an empty value, which reads back as no value; on a tag the file lacks\n"
     "it changes nothing. A change is made to all files or, when a value is refused, to\n"
     "none (exit status 2); with several files a closing line counts those changed,\n"
     "unchanged (the plug-in had nothing to write to them), failed and skipped. A FILE\n"
     "whose name looks like TAG=VALUE is given as ./NAME.\n"},
    {"remove",
     "usage: tessary-tag remove [--json] [--dry-run] FILE... TAG...\n"
     "\n"
     "Removes each TAG from every FILE: every comment of its name, in any letter case, is\n"
     "deleted, and the other comments stay as they are. Removing COVER removes the front\n"
     "cover. A tag that is not there is no failure. DURATION comes from the audio and\n"
     "cannot be removed. Each file is read back afterwards; a tag still found there is\n"
     "reported as not removed, with exit status 1.\n"},
    {"export",
     "usage: tessary-tag export [--json] FILE...\n"
     "       tessary-tag export FILE --to OUT\n"
     "\n"
     "Writes each FILE's tags as NAME=VALUE lines in UTF-8, one tag a line in the order\n"
     "of 'show', as metaflac's --export-tags-to does: every text and number tag that has a\n"
     "value (not DURATION, which comes from the audio, nor COVER; see 'cover --export').\n"
     "The lines of each file go to FILE.tags beside it, which is replaced; for a folder,\n"
     "beside each of its files. With --to OUT, one FILE's lines go to OUT instead, or to\n"
     "standard output for '-'. A value that holds a line break cannot be written as a line:\n"
     "that file fails. With --json: {\"file\", \"outcome\": \"exported\", \"to\", \"tags\"}.\n"},
    {"import",
     "usage: tessary-tag import [--json] [--dry-run] [--clear] FILE...\n"
     "       tessary-tag import [--json] [--dry-run] [--clear] FILE... --from TAGS\n"
     "\n"
     "Sets the tags of NAME=VALUE lines (UTF-8; metaflac's --export-tags-to writes them):\n"
     "each FILE takes the lines of FILE.tags beside it, or with --from TAGS every FILE\n"
     "takes the lines of TAGS ('-' for standard input). Each tag is set as 'set' sets it;\n"
     "tags the lines do not name stay as they are, unless --clear removes them (the cover\n"
     "always stays). Empty lines are passed over. A line that is not NAME=VALUE, an unknown\n"
     "tag, a value the tag cannot take, or a tag given twice (a tag holds one value here)\n"
     "fails the file, naming the line; a TAGS file is checked before any file is touched.\n"
     "export then import on another file gives it the same tags.\n"},
    {"cover",
     "usage: tessary-tag cover [--json] FILE --export OUT\n"
     "       tessary-tag cover [--json] [--dry-run] FILE... --import IMAGE\n"
     "       tessary-tag cover [--json] [--dry-run] FILE... --clear\n"
     "\n"
     "Saves the front cover's bytes to OUT as they are, replaces the front cover with a\n"
     "PNG, JPEG, GIF, WebP or AVIF image, or removes it. An image whose header the plug-in\n"
     "cannot read is refused.\n"},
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

constexpr char kPluginHelp[] =
    "\n"
    "The plug-in for each file is the registered one whose file filter matches its name;\n"
    "--plugin MODULE uses that module for every file instead.\n";

bool TakesTags(const std::string& command) {
  return command == "get" || command == "set" || command == "remove" || command == "import";
}

bool ChangesTags(const std::string& command) {
  return command == "set" || command == "remove" || command == "cover" || command == "import";
}

bool UsesPlugins(const std::string& command) {
  return TakesTags(command) || command == "show" || command == "cover" || command == "export";
}

}  // namespace

bool PrintHelp(const std::string& command) {
  if (command.empty() || command == "help") {
    std::fputs(kProgramHelp, stdout);
    return true;
  }
  for (const CommandHelp& help : kHelps) {
    if (command != help.command) continue;
    std::fputs(help.text, stdout);
    if (TakesTags(command)) std::fputs(kTagsHelp, stdout);
    if (ChangesTags(command)) std::fputs(kChangeHelp, stdout);
    if (UsesPlugins(command)) std::fputs(kPluginHelp, stdout);
    return true;
  }
  return false;
}
