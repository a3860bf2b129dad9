// The command line split into the command, its options and its operands. Options may stand
// anywhere after the program name; "--" ends them.
#pragma once

#include <string>
#include <vector>

constexpr unsigned kMostJobs = 256;

struct CommandLine {
  std::string command;
  std::vector<std::string> operands;
  std::string pluginPath;  // --plugin PATH
  std::string exportPath;  // --export OUT
  std::string importPath;  // --import IMAGE
  std::string toPath;      // --to OUT (export)
  std::string fromPath;    // --from TAGS (import)
  unsigned jobs = 0;       // --jobs N: files worked on at a time; 0 for one per online core
  bool clear = false;      // --clear
  bool json = false;       // --json
  bool dryRun = false;     // --dry-run
  bool help = false;       // --help or -h
  bool version = false;    // --version

  // set --add, remove --all, and the descriptions of cover and picture.
  std::vector<std::string> additions;  // each --add NAME=VALUE, in order
  std::string description;             // --description TEXT
  bool all = false;                    // --all
};

// False with the reason in `error` for an unknown option, one that lacks its value, or a
// --jobs that is no whole number from 1 to kMostJobs.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);
