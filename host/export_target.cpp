/*
 * Writes bytes taken from a FLAC file to a separate file and turns failures into reported reasons.
 * ExportFromFile refuses a target that is the source, then loads the catalog, opens and reads, and
 * writes last. A failure ends the run at that step, so the target is not touched until the read
 * has succeeded.
 */
#include "host/export_target.h"

#include "host/command_support.h"
#include "host/commands.h"
#include "host/error_text.h"
#include "host/file_bytes.h"
#include "host/file_problem.h"
#include "host/file_target.h"
#include "host/json_writer.h"
#include "host/run_report.h"

std::string ExportRefusal(const std::string& to, const std::string& path,
                          const ExportNames& names) {
  // A target that does not exist yet is no file's equal, so it passes.
  if (!IsSameFile(to, path)) return std::string();
  return std::string(names.what) + " would be written over the FLAC file itself";
}

bool WriteExport(const std::string& to, const std::string& bytes, const ExportNames& names,
                 std::string& reason) {
  if (WriteFileOrReason(to, bytes, reason)) return true;
  // `reason` goes in as the bare cause and comes out whole: "permission denied" becomes "the tags
  // could not be written: permission denied".
  reason = WithReason(std::string(names.written) + " could not be written", reason);
  return false;
}

int ExportFromFile(const CommandLine& line, const std::string& path, const std::string& to,
                   const ExportNames& names, const char* jsonKey, const ExportRead& read,
                   Diagnostics& diagnostics) {
  RunReport report(diagnostics, line.json);
  std::string reason = ExportRefusal(to, path, names);
  if (!reason.empty()) {
    report.Failed(to, reason);
    return kExitFailure;
  }
  PluginCatalog catalog;
  if (!LoadCatalog(line, diagnostics, catalog)) return kExitFailure;
  std::string bytes, json;
  ComPtr<ITagHandler> handler = OpenForTags(catalog, path, reason);
  // `read` chooses its own exit status, which is passed on unchanged.
  const int status = handler ? read(*handler, bytes, json, reason) : kExitFailure;
  if (status != kExitSuccess) {
    report.Failed(path, reason);
    return status;
  }
  if (!WriteExport(to, bytes, names, reason)) {
    report.Failed(to, reason);
    return kExitFailure;
  }
  if (line.json) {
    report.Line(JsonObject()
                    .String("file", path)
                    .String("outcome", kOutcomeExported)
                    .String("to", to)
                    .Raw(jsonKey, json)
                    .Text());
  }
  return kExitSuccess;
}
