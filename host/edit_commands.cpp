// set and remove: the commands that change tags. Every change is checked before any file
// is touched, so that a mistake on the command line changes nothing.
#include "host/command_support.h"
#include "host/commands.h"
#include "host/edit_run.h"
#include "host/file_bytes.h"

namespace {

bool IsAssignment(const std::string& arg) {
  const size_t equals = arg.find('=');
  return equals != std::string::npos && LooksLikeTagName(arg.substr(0, equals));
}

// A known tag, or a word that could be a comment name and is no file: a file that happens to
// be named like a comment is never taken for one.
bool IsTagToRemove(const std::string& arg) {
  TagRef tag;
  return ResolveTag(arg, tag) || (LooksLikeTagName(arg) && !PathIsPresent(arg));
}

// Splits "FILE... X..." where the last operand is always an X and the ones before it are
// taken as X while `isTagArgument` holds for them; the rest are files.
size_t FirstTagArgument(const std::vector<std::string>& operands,
                        bool (*isTagArgument)(const std::string&)) {
  size_t first = operands.size() - 1;
  while (first > 0 && isTagArgument(operands[first - 1])) --first;
  return first;
}

// A refusal of the command line, reported against every file operand.
void RefuseForAll(const std::vector<std::string>& files, const std::string& reason,
                  Diagnostics& diagnostics) {
  for (const std::string& file : files) diagnostics.Report(file, reason);
}

using ParseFunction = bool (*)(const std::string& argument, TagChange& change, std::string& reason,
                               std::string& detail);

// set and remove: FILE... followed by tag arguments, each parsed into one change.
struct TagCommand {
  const char* name;
  const char* usage;                              // what to give, for a misfit command line
  bool (*isTagArgument)(const std::string& arg);  // where the files end
  bool (*lastFits)(const std::string& arg);       // null when any last operand will do
  ParseFunction parse;
};

// Parses every tag argument; false after reporting the first refusal.
bool ParseChanges(const std::vector<std::string>& files, const std::vector<std::string>& args,
                  ParseFunction parse, std::vector<TagChange>& changes, Diagnostics& diagnostics) {
  for (const std::string& arg : args) {
    TagChange change;
    std::string reason, detail;
    if (!parse(arg, change, reason, detail)) {
      RefuseForAll(files, reason + " (" + detail + ")", diagnostics);
      return false;
    }
    changes.push_back(change);
  }
  return true;
}

// The files and the changes of a command line; false after reporting what does not fit. The
// tag arguments may be none when `extra` says what to do.
bool SplitTagCommand(const CommandLine& line, const TagCommand& command, bool extra,
                     std::vector<std::string>& files, std::vector<TagChange>& changes,
                     Diagnostics& diagnostics, int& status) {
  const std::vector<std::string>& operands = line.operands;
  size_t split = operands.size();
  if (!extra || (!operands.empty() && command.isTagArgument(operands.back()) &&
                 (!command.lastFits || command.lastFits(operands.back())))) {
    if (operands.size() < 2 || (command.lastFits && !command.lastFits(operands.back()))) {
      status = UsageError(command.name, command.usage, diagnostics);
      return false;
    }
    split = FirstTagArgument(operands, command.isTagArgument);
  }
  files.assign(operands.begin(), operands.begin() + split);
  const std::vector<std::string> args(operands.begin() + split, operands.end());
  if (files.empty()) {
    status = UsageError(command.name, "no file given", diagnostics);
    return false;
  }
  // A tag or value the command line gets wrong changes no file: a mistake of usage.
  status = kExitUsage;
  return ParseChanges(files, args, command.parse, changes, diagnostics);
}

bool HasEquals(const std::string& arg) {
  return arg.find('=') != std::string::npos;
}

}  // namespace

int RunSet(const CommandLine& line, Diagnostics& diagnostics) {
  static const TagCommand set = {"set", "give FILE... and then TAG=VALUE... or --add NAME=VALUE",
                                 IsAssignment, HasEquals, ParseAssignment};
  std::vector<std::string> files;
  std::vector<TagChange> assignments;
  int status = kExitUsage;
  if (!SplitTagCommand(line, set, !line.additions.empty(), files, assignments, diagnostics,
                       status)) {
    return status;
  }
  std::vector<TagChange> additions;
  if (!ParseChanges(files, line.additions, ParseAddition, additions, diagnostics)) {
    return kExitUsage;
  }
  // Several values of one name make one change, so that the name holds them all.
  return EditOperands(line, files, MergeAssignments(assignments, additions), diagnostics);
}

int RunRemove(const CommandLine& line, Diagnostics& diagnostics) {
  static const TagCommand remove = {"remove", "give FILE... and then TAG..., or --all FILE...",
                                    IsTagToRemove, nullptr, ParseRemoval};
  std::vector<std::string> files;
  std::vector<TagChange> changes;
  int status = kExitUsage;
  if (!SplitTagCommand(line, remove, line.all, files, changes, diagnostics, status)) return status;
  if (line.all) changes.insert(changes.begin(), RemoveAllComments());
  return EditOperands(line, files, changes, diagnostics);
}
