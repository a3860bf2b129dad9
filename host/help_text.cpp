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
    "  set FILE... TAG=VALUE...      set tags\n"
    "  remove FILE... TAG...         remove tags\n"
    "  cover FILE --export OUT       save the front cover\n"
    "  cover FILE... --import IMAGE  replace the front cover (PNG, JPEG or GIF)\n"
    "  cover FILE... --clear         remove the front cover\n"
    "  register MODULE               register a plug-in module\n"
    "  unregister MODULE             unregister a plug-in module\n"
    "  plugins                       list the registered tag plug-ins\n"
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
     "Sets each TAG to VALUE in every FILE. Values are UTF-8 text; TRACKNUMBER, RATING and\n"
     "TEMPO take whole numbers in decimal. An empty VALUE stores an empty text. A change is\n"
     "made to all files or, when a value is refused, to none; with several files a closing\n"
     "line counts those changed, unchanged (their bytes are the same as before) and failed.\n"
     "A FILE whose name looks like TAG=VALUE is given as ./NAME.\n"},
    {"remove",
     "usage: tessary-tag remove FILE... TAG...\n"
     "\n"
     "Removes each TAG from every FILE; removing COVER removes the front cover. A tag\n"
     "that is not there is no failure. DURATION comes from the audio and cannot be removed.\n"
     "\n"
     "The plug-in keeps a removed text or number tag in the file: it only ever changes or\n"
     "adds comments, and the next reading finds the old value again. tessary-tag reads\n"
     "each file back after the change, so it reports such a tag as not removed and exits\n"
     "with 1 rather than claim it is gone. 'set FILE TAG=' stores an empty value, which\n"
     "the plug-in reads as no value.\n"},
    {"cover",
     "usage: tessary-tag cover FILE --export OUT\n"
     "       tessary-tag cover FILE... --import IMAGE\n"
     "       tessary-tag cover FILE... --clear\n"
     "\n"
     "Saves the front cover's bytes to OUT as they are, replaces the front cover with a\n"
     "PNG, JPEG or GIF image, or removes it.\n"},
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
