// The help of the program and of each command.
#include <cstdio>
#include <string>

#include "host/commands.h"

namespace {

struct CommandHelp {
  const char* command;
  const char* text;
};

constexpr char ProgramHelp[] =
    "usage: tessary-tag [--plugin MODULE] COMMAND [ARGS...]\n"
    "\n"
    "Reads and writes the tags of FLAC files through a tag plug-in.\n"
    "\n"
    "commands:\n"
    "  show FILE...                  every tag of each file (--json for JSON lines)\n"
    "  get FILE TAG                  one tag's value\n"
    "  set FILE... TAG=VALUE...      give each tag one value\n"
    "  remove FILE... TAG...         delete every comment of each tag\n"
    "  cover FILE --export OUT       save the front cover\n"
    "  cover FILE... --import IMAGE  replace the front cover (PNG, JPEG, GIF, WebP, AVIF)\n"
    "  cover FILE... --clear         remove the front cover\n"
    "  register MODULE               register a plug-in module\n"
    "  unregister MODULE             unregister a plug-in module\n"
    "  plugins                       list the registered tag plug-ins\n"
    "\n"
    "set gives a tag the one value given in place of every value it had; setting the\n"
    "value a file already holds leaves the file as it is. remove deletes every comment of\n"
    "a tag's name. Other comments are left as they are.\n"
    "\n"
    "A FILE may be a folder: every *.flac file beneath it is used.\n"
    "Plug-ins are found in the registry file named by ZQINTRFU_REGISTRY, else in\n"
    "ZQIntrfu/registry.txt in the user's data folder; --plugin MODULE uses that module\n"
    "for every file instead.\n"
    "\n"
    "'tessary-tag COMMAND --help' describes a command.\n";

constexpr char TagsHelp[] =
    "\n"
    "TAG is ALBUM, ARTIST, GENRE, TITLE, DATE, DURATION, TRACKNUMBER, MOOD, ZQ_CUSTOM,\n"
    "RATING, TEMPO or COVER, in any letter case, or a numeric tag identifier.\n";

const CommandHelp Helps[] = {
    {"show",
     "usage: tessary-tag show [--json] FILE...\n"
     "\n"
     "Shows every tag that has a value, the duration as m:ss.mmm and the front cover's\n"
     "size, type and pixel size. With --json, one JSON object per file and line; tags\n"
     "without a value are null there, and DURATION_MS gives the duration in milliseconds.\n"},
    {"get",
     "usage: tessary-tag get FILE TAG\n"
     "\n"
     "Prints one tag's value; for COVER its size, type and pixel size. Exits with 1 when\n"
     "the tag has no value.\n"},
    {"set",
     "usage: tessary-tag set FILE... TAG=VALUE...\n"
     "\n"
     "Sets each TAG to VALUE in every FILE, replacing every value the tag has: the first\n"
     "comment of its name (in any letter case) takes VALUE where it stands, later ones are\n"
     "deleted, and a tag the file lacks is added. Setting the value a tag already reads as\n"
     "changes nothing; the file keeps its bytes and modification time. Other comments stay\n"
     "as they are.\n"
     "\n"
     "Values are UTF-8 text; TRACKNUMBER, RATING and TEMPO take whole numbers in decimal.\n"
     "'TAG=' stores an empty value, which reads back as no value. A change is made to all\n"
     "files or, when a value is refused, to none; with several files a closing line counts\n"
     "those changed, unchanged (their bytes are the same as before) and failed. A FILE\n"
     "whose name looks like TAG=VALUE is given as ./NAME.\n"},
    {"remove",
     "usage: tessary-tag remove FILE... TAG...\n"
     "\n"
     "Removes each TAG from every FILE: every comment of its name, in any letter case, is\n"
     "deleted, and the other comments stay as they are. Removing COVER removes the front\n"
     "cover. A tag that is not there is no failure. DURATION comes from the audio and\n"
     "cannot be removed. Each file is read back afterwards; a tag still found there is\n"
     "reported as not removed, with exit status 1.\n"},
    {"cover",
     "usage: tessary-tag cover FILE --export OUT\n"
     "       tessary-tag cover FILE... --import IMAGE\n"
     "       tessary-tag cover FILE... --clear\n"
     "\n"
     "Saves the front cover's bytes to OUT as they are, replaces the front cover with a\n"
     "PNG, JPEG, GIF, WebP or AVIF image, or removes it. An image whose header the plug-in\n"
     "cannot read is refused.\n"},
    {"register",
     "usage: tessary-tag register MODULE\n"
     "\n"
     "Loads the plug-in module and calls its DllRegisterServer, which records the plug-in\n"
     "in the registry file.\n"},
    {"unregister",
     "usage: tessary-tag unregister MODULE\n"
     "\n"
     "Loads the plug-in module and calls its DllUnregisterServer.\n"},
    {"plugins",
     "usage: tessary-tag plugins\n"
     "\n"
     "Lists the registered tag plug-ins: display name, file filter and module path.\n"},
};

constexpr char PluginHelp[] =
    "\n"
    "The plug-in for each file is the registered one whose file filter matches its name;\n"
    "--plugin MODULE uses that module for every file instead.\n";

bool TakesTags(const std::string& command) {
  return command == "get" || command == "set" || command == "remove";
}

bool UsesPlugins(const std::string& command) {
  return TakesTags(command) || command == "show" || command == "cover";
}

}  // namespace

bool PrintHelp(const std::string& command) {
  if (command.empty() || command == "help") {
    std::fputs(ProgramHelp, stdout);
    return true;
  }
  for (const CommandHelp& help : Helps) {
    if (command != help.command) continue;
    std::fputs(help.text, stdout);
    if (TakesTags(command)) std::fputs(TagsHelp, stdout);
    if (UsesPlugins(command)) std::fputs(PluginHelp, stdout);
    return true;
  }
  return false;
}
