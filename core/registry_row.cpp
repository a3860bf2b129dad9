/*
 * Converts between the record's text and its rows, and finds the record's path. Reading runs from
 * RegistryLines to ParseRegistryRow, both cutting with SplitAt. FormatRegistryRow joins the fields
 * unchecked, so each should pass IsRecordableField first, or the row will not read back as it was.
 */
#include "core/registry_row.h"

#include <filesystem>

namespace {

constexpr char kFieldSeparator = '\t';

// Empty pieces are kept, so an empty field still counts towards a row's four: "a", two tabs and
// "b" give "a", "" and "b". Empty text gives one empty piece.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::string RegistryPathFrom(const std::string& configured, const std::string& userDataFolder) {
  if (!configured.empty()) return configured;
  if (userDataFolder.empty()) return std::string();
  return (std::filesystem::u8path(userDataFolder) / "ZQIntrfu" / "registry.txt").u8string();
}

std::vector<std::string> RegistryLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string line : SplitAt(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool ParseRegistryRow(const std::string& line, RegistryRow& row) {
  const std::vector<std::string> fields = SplitAt(line, kFieldSeparator);
  if (fields.size() != 4) return false;
  row = {fields[0], fields[1], fields[2], fields[3]};
  return true;
}

std::string FormatRegistryRow(const RegistryRow& row) {
  return row.clsid + kFieldSeparator + row.displayName + kFieldSeparator + row.category +
         kFieldSeparator + row.modulePath + '\n';
}

bool IsRecordableField(const std::string& text) {
  return text.find_first_of("\t\r\n") == std::string::npos;
}
