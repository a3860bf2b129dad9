// The command line split into the command, its options and its operands. Options may stand
// anywhere after the program name; "--" ends them.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  std::string command;
  std::vector<std::string> operands;
  std::string pluginPath;  // --plugin PATH
  std::string exportPath;  // --export OUT
  std::string importPath;  // --import IMAGE
  std::string toPath;      // --to OUT (export)
  std::string fromPath;    // --from TAGS (import)
  std::string description;            // --description TEXT (picture import)
  std::vector<std::string> additions;  // each --add NAME=VALUE (set), in order
  bool all = false;                    // --all (remove)
  bool clear = false;      // --clear
  bool json = false;       // --json
  bool dryRun = false;     // --dry-run
  bool help = false;       // --help or -h
  bool version = false;    // --version
};

// False with the reason in `error` for an unknown option or one that lacks its value.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);
