// tessary-tag: reads and writes FLAC tags through the registered tag plug-ins, the way a
// media host drives them.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "host/commands.h"
#include "platform/console.h"

namespace {

// TESSARY_VERSION is the project's version, the one the version resource carries too.
constexpr char kVersion[] = "tessary-tag " TESSARY_VERSION "\n";

struct Command {
  const char* name;
  int (*run)(const CommandLine&, Diagnostics&);
};

const Command kCommands[] = {
    {"show", RunShow},       {"get", RunGet},           {"set", RunSet},
    {"remove", RunRemove},   {"cover", RunCover},       {"export", RunExport},
    {"import", RunImport},   {"register", RunRegister}, {"unregister", RunUnregister},
    {"plugins", RunPlugins}, {"picture", RunPicture},
};

// "help COMMAND" and "COMMAND --help" alike.
int Help(const CommandLine& line, Diagnostics& diagnostics) {
  std::string topic = line.command == "help" ? std::string() : line.command;
  if (topic.empty() && !line.operands.empty()) topic = line.operands[0];
  if (PrintHelp(topic)) return kExitSuccess;
  diagnostics.ReportUsage("unknown command " + topic + " (see 'tessary-tag --help')");
  return kExitUsage;
}

int Dispatch(const std::vector<std::string>& args, Diagnostics& diagnostics) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(args, line, error)) {
    diagnostics.ReportUsage(error + " (see 'tessary-tag --help')");
    return kExitUsage;
  }
  if (line.version) {
    std::fputs(kVersion, stdout);
    return kExitSuccess;
  }
  if (line.help || line.command == "help") return Help(line, diagnostics);
  if (line.command.empty()) {
    PrintHelp("");
    return kExitUsage;
  }
  for (const Command& command : kCommands) {
    if (line.command == command.name) return command.run(line, diagnostics);
  }
  diagnostics.ReportUsage("unknown command " + line.command + " (see 'tessary-tag --help')");
  return kExitUsage;
}

// Results that never reached standard output (a full disk, say) make the run a failure:
// a script reading them must not take silence for success.
int CheckOutput(int status, Diagnostics& diagnostics) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  diagnostics.ReportUsage("the output could not be written");
  return status == kExitSuccess ? kExitFailure : status;
}

}  // namespace

int HostMain(const std::vector<std::string>& args) {
  Diagnostics diagnostics;
  int status = kExitFailure;
  // Allocations throw; a run that ran out of memory says so instead of aborting.
  try {
    status = Dispatch(args, diagnostics);
  } catch (const std::bad_alloc&) {
    diagnostics.ReportUsage("out of memory");
  } catch (const std::exception& error) {
    diagnostics.ReportUsage(std::string("unexpected failure: ") + error.what());
  }
  return CheckOutput(status, diagnostics);
}
