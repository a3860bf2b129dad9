#include "host/file_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "host/file_bytes.h"

namespace fs = std::filesystem;

namespace {

bool HasFlacExtension(const fs::path& path) {
  std::string extension = path.extension().u8string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".flac";
}

// Collects the FLAC files under `folder`; false when the walk could not be completed.
bool CollectFolder(const std::string& folder, std::vector<std::string>& found) {
  std::error_code error;
  fs::recursive_directory_iterator walk(fs::u8path(folder), error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    std::error_code typeError;
    if (walk->is_regular_file(typeError) && HasFlacExtension(walk->path())) {
      found.push_back(walk->path().u8string());
    }
  }
  return !error;
}

// Two names for one file (a folder and a file in it, say) must not edit it twice.
std::string IdentityOf(const std::string& path) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(fs::u8path(path), error);
  return error ? path : canonical.u8string();
}

void DropRepeats(std::vector<std::string>& files) {
  std::set<std::string> seen;
  std::vector<std::string> kept;
  for (const std::string& file : files) {
    if (seen.insert(IdentityOf(file)).second) kept.push_back(file);
  }
  files.swap(kept);
}

}  // namespace

FileList ExpandOperands(const std::vector<std::string>& operands, Diagnostics& diagnostics) {
  FileList list;
  for (const std::string& operand : operands) {
    if (KindOfPath(operand) != PathKind::Directory) {
      list.files.push_back(operand);
      continue;
    }
    list.fromFolder = true;
    std::vector<std::string> found;
    if (!CollectFolder(operand, found)) {
      diagnostics.Report(operand, "the folder could not be read to the end");
      list.complete = false;
    } else if (found.empty()) {
      diagnostics.Report(operand, "no FLAC files in this folder");
      list.complete = false;
    }
    std::sort(found.begin(), found.end());
    list.files.insert(list.files.end(), found.begin(), found.end());
  }
  DropRepeats(list.files);
  return list;
}
