// The commands of tessary-tag. Each takes the parsed command line, reports failures through
// the diagnostics and returns the exit status: 0, 1 when a file failed or was skipped, 2 for
// a command line it cannot follow or a tag that is unknown or cannot be written (nothing was
// changed then), 3 when get, cover --export or picture export found no value, 130 when an
// interrupt stopped a run over many files.
#pragma once

#include "host/command_line.h"
#include "host/diagnostics.h"

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoValue = 3;
// As a shell reports a program ended by SIGINT: the run was interrupted.
constexpr int kExitInterrupted = 130;

int RunShow(const CommandLine& line, Diagnostics& diagnostics);
int RunGet(const CommandLine& line, Diagnostics& diagnostics);
int RunSet(const CommandLine& line, Diagnostics& diagnostics);
int RunRemove(const CommandLine& line, Diagnostics& diagnostics);
int RunCover(const CommandLine& line, Diagnostics& diagnostics);
int RunPicture(const CommandLine& line, Diagnostics& diagnostics);
int RunExport(const CommandLine& line, Diagnostics& diagnostics);
int RunImport(const CommandLine& line, Diagnostics& diagnostics);
int RunRegister(const CommandLine& line, Diagnostics& diagnostics);
int RunUnregister(const CommandLine& line, Diagnostics& diagnostics);
int RunPlugins(const CommandLine& line, Diagnostics& diagnostics);

// The help of one command, or of the program when `command` is empty; false for a command
// that does not exist.
bool PrintHelp(const std::string& command);
