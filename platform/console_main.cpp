// The process entry of a command-line program. It is compiled into the program itself,
// not into the platform library, so that other executables keep their own main.
#include <string>
#include <vector>

#include "core/unicode.h"
#include "platform/console.h"

#ifdef _WIN32
#include <windows.h>

// Linked with -municode: the arguments arrive as UTF-16 and are handed on as UTF-8.
int wmain(int argc, wchar_t** argv) {
  // Output is UTF-8; a real console shows it as such only with this code page.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf16ToUtf8(argv[i], Utf16Length(argv[i])));
  return HostMain(args);
}

#else

// Linux arguments are bytes already; they are taken to be UTF-8.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return HostMain(args);
}

#endif
