// register, unregister and plugins: the plug-in registry, through the module's own
// self-registration exports as the system's registration tool calls them.
#include <algorithm>
#include <cstdio>

#include "host/command_support.h"
#include "host/commands.h"
#include "host/file_bytes.h"
#include "host/json_writer.h"
#include "host/plugin_module.h"
#include "host/plugin_registry.h"

namespace {

// Words for the result codes told apart here; any other code is plain "failure", and the caller
// prints the code itself beside it.
std::string HresultMeaning(HRESULT result) {
  switch (result) {
    case E_INVALIDARG:
      return "invalid argument";
    case E_ACCESSDENIED:
      return "access denied";
    case E_OUTOFMEMORY:
      return "out of memory";
    default:
      return "failure";
  }
}

// Reports success for both commands. `done` serves as the JSON outcome and as the first word of
// the text line, and the registry file is named in either form.
void PrintDone(const CommandLine& line, const std::string& path, const char* done) {
  if (line.json) {
    std::fputs((JsonObject()
                    .String("file", path)
                    .String("outcome", done)
                    .String("registry", RegistryFilePath())
                    .Text() +
                "\n")
                   .c_str(),
               stdout);
  } else {
    std::fputs((std::string(done) + " " + path + " in " + RegistryFilePath() + "\n").c_str(),
               stdout);
  }
}

// A module that is gone cannot unregister itself: its rows are removed from the registry.
int UnregisterMissing(const CommandLine& line, const std::string& path, Diagnostics& diagnostics) {
  size_t removed = 0;
  std::string reason;
  // The rows are looked up by absolute path, the same form in which CallSelfRegistration loads a
  // module.
  if (!RemoveRowsOfModule(RegistryFilePath(), AbsoluteModulePath(path), removed, reason)) {
    diagnostics.Report(RegistryFilePath(), reason);
    return kExitFailure;
  }
  // Removing nothing is a failure, not a success: a mistyped path would otherwise be reported as
  // unregistered.
  if (removed == 0) {
    diagnostics.Report(path, "no such file, and no plug-in is registered with it");
    return kExitFailure;
  }
  PrintDone(line, path, "unregistered");
  return kExitSuccess;
}

// Shared by register and unregister, which differ in the export called and the word printed. Each
// step that fails reports its own reason and ends the command, so PrintDone is reached only after
// the module itself answered S_OK.
int CallSelfRegistration(const CommandLine& line, const char* exportName, const char* done,
                         Diagnostics& diagnostics) {
  const std::string command = line.command;
  if (line.operands.size() != 1) return UsageError(command, "give one MODULE", diagnostics);
  const std::string& path = line.operands[0];
  // Only unregister can do without the module, because the registry rows can be removed from
  // outside; register needs the module's own code.
  if (!PathIsPresent(path) && command == "unregister") {
    return UnregisterMissing(line, path, diagnostics);
  }
  if (!PathIsPresent(path)) {
    diagnostics.Report(path, "no such file");
    return kExitFailure;
  }
  // `library` must outlive `call`, which points into the loaded module.
  DynamicLibrary library(AbsoluteModulePath(path));
  if (!library.IsLoaded()) {
    diagnostics.Report(path, "the plug-in module could not be loaded: " + library.Error());
    return kExitFailure;
  }
  // DllRegisterServer and DllUnregisterServer have the same signature, so one function type fits
  // both.
  auto call = library.Export<DllRegisterServerFunction>(exportName);
  if (!call) {
    diagnostics.Report(path, std::string("not a plug-in module (it has no ") + exportName + ")");
    return kExitFailure;
  }
  const HRESULT result = call();
  // Anything but S_OK counts as failed, even other success codes such as S_FALSE.
  if (result != S_OK) {
    diagnostics.Report(
        path, command + " failed (" + HresultText(result) + ", " + HresultMeaning(result) + ")");
    return kExitFailure;
  }
  PrintDone(line, path, done);
  return kExitSuccess;
}

// Display name, file filter and module path of one registered plug-in; the filter is the
// reason in parentheses when the module cannot be loaded.
std::vector<std::string> ListingRow(const RegisteredPlugin& row, std::string& error) {
  std::unique_ptr<PluginModule> module = PluginModule::Load(row.modulePath, row.clsid, error);
  const std::string filter = module ? module->FileFilter() : "(" + error + ")";
  // An empty `error` is how ListingJson knows that the module loaded, so nothing may be left in it
  // on success.
  if (module) error.clear();
  return {row.displayName, filter, row.modulePath};
}

// A module that cannot be loaded gets a null filter and a separate "error" member, so a script
// need not recognise the parenthesised reason used in the text listing.
std::string ListingJson(const RegisteredPlugin& row) {
  std::string error;
  const std::vector<std::string> fields = ListingRow(row, error);
  JsonObject object;
  object.String("name", fields[0]);
  if (error.empty()) {
    object.String("filter", fields[1]);
  } else {
    object.Null("filter").String("error", error);
  }
  return object.String("module", fields[2]).Text();
}

// Takes rows of three fields and goes over them twice: first to find the widest entry of the first
// two columns, then to print. Widths are counted in bytes.
void PrintColumns(const std::vector<std::vector<std::string>>& rows) {
  size_t widths[2] = {0, 0};
  for (const auto& row : rows) {
    for (size_t i = 0; i < 2; ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string text;
    // Two spaces follow the widest entry. With a width of 10, "NAME" gets 10 - 4 + 2 = 8 spaces,
    // so the next column starts at 12. The last column is not padded, which avoids trailing
    // spaces.
    for (size_t i = 0; i < 2; ++i) text += row[i] + std::string(widths[i] - row[i].size() + 2, ' ');
    std::fputs((text + row[2] + "\n").c_str(), stdout);
  }
}

}  // namespace

int RunRegister(const CommandLine& line, Diagnostics& diagnostics) {
  return CallSelfRegistration(line, "DllRegisterServer", "registered", diagnostics);
}

int RunUnregister(const CommandLine& line, Diagnostics& diagnostics) {
  return CallSelfRegistration(line, "DllUnregisterServer", "unregistered", diagnostics);
}

int RunPlugins(const CommandLine& line, Diagnostics& diagnostics) {
  if (!line.operands.empty()) return UsageError("plugins", "it takes no operands", diagnostics);
  const std::string registry = RegistryFilePath();
  std::vector<RegisteredPlugin> plugins;
  // An unreadable registry is a failure, unlike an empty one, which is reported below with a
  // success status.
  if (!ReadRegisteredPlugins(registry, TESSARY_CATEGORY, plugins)) {
    diagnostics.Report(registry, "the plug-in registry could not be read");
    return kExitFailure;
  }
  // One object a line. With no plug-ins registered nothing is printed, so the output holds only
  // JSON.
  if (line.json) {
    for (const RegisteredPlugin& plugin : plugins) {
      std::fputs((ListingJson(plugin) + "\n").c_str(), stdout);
    }
    return kExitSuccess;
  }
  if (plugins.empty()) {
    std::fputs(("no tag plug-ins are registered in " + registry + "\n").c_str(), stdout);
    return kExitSuccess;
  }
  // The headings are an ordinary first row, so they count towards the column widths too.
  std::vector<std::vector<std::string>> rows = {{"NAME", "FILTER", "MODULE"}};
  for (const RegisteredPlugin& plugin : plugins) {
    // Not printed from here: ListingRow has already put the reason in the filter column. A module
    // that fails to load does not change the exit status.
    std::string error;
    rows.push_back(ListingRow(plugin, error));
  }
  PrintColumns(rows);
  return kExitSuccess;
}
