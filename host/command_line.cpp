#include "host/command_line.h"

#include "core/decimal.h"

namespace {

// Options that take a value, as "--name VALUE" or "--name=VALUE".
std::string* ValueOption(CommandLine& line, const std::string& name) {
  if (name == "--plugin") return &line.pluginPath;
  if (name == "--export") return &line.exportPath;
  if (name == "--import") return &line.importPath;
  if (name == "--to") return &line.toPath;
  if (name == "--from") return &line.fromPath;
  if (name == "--description") return &line.description;
  if (name == "--add") {  // may be given many times: each one's value is kept
    line.additions.emplace_back();
    return &line.additions.back();
  }
  return nullptr;
}

// --jobs N: the number is checked here, so that a run never starts with a count it cannot use.
bool TakeJobs(const std::string& text, CommandLine& line, std::string& error) {
  uint64_t jobs = 0;
  if (!ParseDecimal(text, kMostJobs, jobs) || jobs == 0) {
    error = "option --jobs takes a whole number from 1 to " + std::to_string(kMostJobs);
    return false;
  }
  line.jobs = static_cast<unsigned>(jobs);
  return true;
}

bool* FlagOption(CommandLine& line, const std::string& name) {
  if (name == "--clear") return &line.clear;
  if (name == "--all") return &line.all;
  if (name == "--json") return &line.json;
  if (name == "--dry-run") return &line.dryRun;
  if (name == "--help" || name == "-h") return &line.help;
  if (name == "--version") return &line.version;
  return nullptr;
}

bool IsOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

void AddWord(CommandLine& line, const std::string& word) {
  if (line.command.empty()) {
    line.command = word;
  } else {
    line.operands.push_back(word);
  }
}

// Takes the option at args[i], and its value when it has one (which moves i on).
bool TakeOption(const std::vector<std::string>& args, size_t& i, CommandLine& line,
                std::string& error) {
  const std::string& arg = args[i];
  const size_t equals = arg.find('=');
  const std::string name = arg.substr(0, equals);
  if (name == "--jobs") {
    if (equals != std::string::npos) return TakeJobs(arg.substr(equals + 1), line, error);
    return TakeJobs(i + 1 < args.size() ? args[++i] : std::string(), line, error);
  }
  if (std::string* value = ValueOption(line, name)) {
    if (equals != std::string::npos) {
      *value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      *value = args[++i];
    }
    if (value->empty()) error = "option " + name + " needs a value";
    return error.empty();
  }
  if (bool* flag = FlagOption(line, arg)) {
    *flag = true;
    return true;
  }
  error = "unknown option " + arg;
  return false;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
  out = CommandLine();
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (optionsEnded || !IsOption(args[i])) {
      AddWord(out, args[i]);
    } else if (args[i] == "--") {
      optionsEnded = true;
    } else if (!TakeOption(args, i, out, error)) {
      return false;
    }
  }
  return true;
}
