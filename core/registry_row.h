// The registration library's record of installed plug-ins, as the stand-in writes it and the
// host reads it: a UTF-8 text file with one row per class and category, fields separated by
// tabs: class identifier in braces, display name, category, full path of the module.
#pragma once

#include <string>
#include <vector>

struct RegistryRow {
  std::string clsid;
  std::string displayName;
  std::string category;
  std::string modulePath;
};

// The environment variable that names the record instead of the default place.
constexpr char kRegistryPathVariable[] = "ZQINTRFU_REGISTRY";

// `configured` (the variable's value) when set, else ZQIntrfu/registry.txt in
// `userDataFolder`; empty when neither is known, so that no relative path stands in for it.
std::string RegistryPathFrom(const std::string& configured, const std::string& userDataFolder);

// The record's lines, without their line ends (a carriage return of a file edited on Windows
// included); empty lines are left out.
std::vector<std::string> RegistryLines(const std::string& text);

// False for a line that has other than four fields; such a line is none of ours.
bool ParseRegistryRow(const std::string& line, RegistryRow& row);

// The row as one line, line end included.
std::string FormatRegistryRow(const RegistryRow& row);

// True when `text` can stand as a field: no tab, no line break.
bool IsRecordableField(const std::string& text);
