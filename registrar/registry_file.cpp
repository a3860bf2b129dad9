#include "registrar/registry_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/files.h"
#include "platform/text.h"

namespace {

struct StreamCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

constexpr char FieldSeparator = '\t';
constexpr char TemporarySuffix[] = ".tmp";

Stream OpenStream(const std::string& path, const char* mode) {
  return Stream(OpenFileStream(Utf16FromUtf8(path).c_str(), mode));
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = line.find(FieldSeparator, start);
    fields.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

void AddLine(const std::string& line, RegistryContents& contents) {
  if (line.empty()) return;
  const std::vector<std::string> fields = SplitFields(line);
  if (fields.size() == 4) {
    contents.rows.push_back({fields[0], fields[1], fields[2], fields[3]});
  } else {
    contents.foreignLines.push_back(line);
  }
}

std::string FormatContents(const RegistryContents& contents) {
  std::string text;
  for (const std::string& line : contents.foreignLines) text += line + '\n';
  for (const RegistryRow& row : contents.rows) {
    text += row.clsid + FieldSeparator + row.displayName + FieldSeparator + row.category +
            FieldSeparator + row.modulePath + '\n';
  }
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  Stream stream = OpenStream(path, "wb");
  if (!stream) return false;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream.get()) != text.size()) {
    return false;
  }
  if (!FlushToDisk(stream.get())) return false;
  return std::fclose(stream.release()) == 0;
}

}  // namespace

bool ReadRegistryFile(const std::string& path, RegistryContents& contents) {
  contents = RegistryContents();
  const Utf16String widePath = Utf16FromUtf8(path);
  Stream stream(OpenFileStream(widePath.c_str(), "rb"));
  if (!stream) return !PathExists(widePath.c_str());

  std::string text;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof(buffer), stream.get())) > 0) {
    text.append(buffer, read);
  }
  if (std::ferror(stream.get())) return false;

  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A file edited on Windows may carry carriage returns.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    AddLine(line, contents);
    start = end + 1;
  }
  return true;
}

bool WriteRegistryFile(const std::string& path, const RegistryContents& contents) {
  const std::filesystem::path target = std::filesystem::u8path(path);
  std::error_code error;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);

  const std::string temporary = path + TemporarySuffix;
  if (!WriteWholeFile(temporary, FormatContents(contents))) {
    RemoveFileAt(Utf16FromUtf8(temporary).c_str());
    return false;
  }
  std::filesystem::rename(std::filesystem::u8path(temporary), target, error);
  if (error) {
    RemoveFileAt(Utf16FromUtf8(temporary).c_str());
    return false;
  }
  return true;
}

bool IsRecordableField(const std::string& text) {
  return text.find_first_of("\t\r\n") == std::string::npos;
}
