#include "host/file_list.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "host/file_bytes.h"

namespace fs = std::filesystem;

namespace {

bool HasFlacExtension(const fs::path& path) {
  std::string extension = path.extension().u8string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".flac";
}

// Whether `folder` is one of the folders above it in the walk. Windows walks a link to a
// folder as a folder, so a link back up would lead round and round.
bool IsAncestor(const fs::path& folder, const std::vector<fs::path>& ancestors) {
  for (const fs::path& ancestor : ancestors) {
    std::error_code error;
    if (fs::equivalent(folder, ancestor, error)) return true;
  }
  return false;
}

// Collects the FLAC files under `folder`; false when the walk could not be completed.
bool CollectFolder(const std::string& folder, std::vector<std::string>& found) {
  std::error_code error;
  fs::recursive_directory_iterator walk(fs::u8path(folder), error);
  // The folder, then each folder that the walk went down into, down to the entry at hand.
  std::vector<fs::path> ancestors = {fs::u8path(folder)};
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    ancestors.resize(static_cast<size_t>(walk.depth()) + 1);
    std::error_code typeError;
    if (walk->is_directory(typeError)) {
      if (IsAncestor(walk->path(), ancestors)) {
        walk.disable_recursion_pending();
      } else {
        ancestors.push_back(walk->path());
      }
    } else if (walk->is_regular_file(typeError) && HasFlacExtension(walk->path())) {
      found.push_back(walk->path().u8string());
    }
  }
  return !error;
}

// What two names of one file share: its size and time of change. Only names with the same
// key are asked whether they are the same file, so that a large folder is not compared
// pair by pair.
bool FileKey(const std::string& path, std::pair<uintmax_t, fs::file_time_type>& key) {
  std::error_code sizeError, timeError;
  key.first = fs::file_size(fs::u8path(path), sizeError);
  key.second = fs::last_write_time(fs::u8path(path), timeError);
  return !sizeError && !timeError;
}

// Two names for one file (a folder and a file in it, a link, or on Windows another letter
// case) must not edit it twice.
void DropRepeats(std::vector<std::string>& files) {
  std::set<std::string> names;
  std::map<std::pair<uintmax_t, fs::file_time_type>, std::vector<size_t>> byKey;
  std::vector<std::string> kept;
  for (const std::string& file : files) {
    if (!names.insert(file).second) continue;
    std::pair<uintmax_t, fs::file_time_type> key;
    if (FileKey(file, key)) {
      std::vector<size_t>& alike = byKey[key];
      const auto same = [&](size_t at) { return IsSameFile(kept[at], file); };
      if (std::any_of(alike.begin(), alike.end(), same)) continue;
      alike.push_back(kept.size());
    }
    kept.push_back(file);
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
