// The console around a command-line program: its UTF-8 entry point and what it can learn
// about the terminal it writes to.
#pragma once

#include <string>
#include <vector>

// The program's own entry, defined by the program. It receives the command-line arguments
// after the program name, as UTF-8 on every system, and returns the exit status.
int HostMain(const std::vector<std::string>& args);

// True when standard error, or standard output, is an interactive terminal rather than a
// file or a pipe.
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();

// Width in columns of the terminal behind standard error; 0 when it has none or it cannot
// be told.
int TerminalColumns();
