/*
 * Loads a line-based registry file into memory and writes it back whole. Reading sorts lines into
 * parsed rows and foreign lines; writing formats both into a temporary file that then takes the
 * target's place. Callers change the contents between the two calls.
 */
#include "registrar/registry_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/unicode.h"
#include "platform/files.h"

namespace {

constexpr char kTemporarySuffix[] = ".tmp";

FileStream OpenStream(const std::string& path, const char* mode) {
  return FileStream(OpenFileStream(Utf16FromUtf8(path).c_str(), mode));
}

void AddLine(const std::string& line, RegistryContents& contents) {
  RegistryRow row;
  if (ParseRegistryRow(line, row)) {
    contents.rows.push_back(row);
  } else {
    contents.foreignLines.push_back(line);
  }
}

std::string FormatContents(const RegistryContents& contents) {
  std::string text;
  // Foreign lines are written ahead of the rows, so a rewrite keeps their text but not their
  // position among the rows.
  for (const std::string& line : contents.foreignLines) text += line + '\n';
  for (const RegistryRow& row : contents.rows) text += FormatRegistryRow(row);
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  FileStream stream = OpenStream(path, "wb");
  if (!stream) return false;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream.get()) != text.size()) {
    return false;
  }
  if (!FlushToDisk(stream.get())) return false;
  // Closing can still report a write error, so its result counts. release() gives up ownership
  // first, which prevents a second close.
  return std::fclose(stream.release()) == 0;
}

}  // namespace

bool ReadRegistryFile(const std::string& path, RegistryContents& contents) {
  contents = RegistryContents();
  const Utf16String widePath = Utf16FromUtf8(path);
  FileStream stream(OpenFileStream(widePath.c_str(), "rb"));
  // A file that does not exist reads as an empty registry; one that exists but cannot be opened is
  // a failure.
  if (!stream) return !PathExists(widePath.c_str());

  std::string text;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof(buffer), stream.get())) > 0) {
    text.append(buffer, read);
  }
  // fread returns 0 both at the end and on an error, so a partial read is refused here before any
  // line is parsed.
  if (std::ferror(stream.get())) return false;

  for (const std::string& line : RegistryLines(text)) AddLine(line, contents);
  return true;
}

bool WriteRegistryFile(const std::string& path, const RegistryContents& contents) {
  const std::filesystem::path target = std::filesystem::u8path(path);
  std::error_code error;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);

  const std::string temporary = path + kTemporarySuffix;
  if (!WriteWholeFile(temporary, FormatContents(contents))) {
    RemoveFileAt(Utf16FromUtf8(temporary).c_str());
    return false;
  }
  // The old file stays in place until the new text is completely written, so a failure before this
  // step leaves it as it was.
  std::filesystem::rename(std::filesystem::u8path(temporary), target, error);
  if (error) {
    RemoveFileAt(Utf16FromUtf8(temporary).c_str());
    return false;
  }
  return true;
}
