#include "host/file_list.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/ascii.h"
#include "core/unicode.h"
#include "host/error_text.h"
#include "host/file_bytes.h"
#include "host/file_problem.h"
#include "platform/file_stamp.h"

namespace fs = std::filesystem;

namespace {

bool HasFlacExtension(const std::string& name) {
  if (name.size() < 5) return false;
  return EqualIgnoringAsciiCase(std::string_view(name).substr(name.size() - 5), ".flac");
}

// A native name as the host's paths hold it: bytes as they are where names are bytes, UTF-8
// where they are UTF-16. False for UTF-16 that is not well formed, which has no UTF-8 form;
// `shown` then has a readable stand-in.
template <typename Char>
bool NativeToPath(const std::basic_string<Char>& native, std::string& path, std::string& shown) {
  if constexpr (sizeof(Char) == 1) {
    path.assign(native.begin(), native.end());
    shown = path;
    return true;
  } else {
    static_assert(sizeof(Char) == sizeof(Utf16Char), "wide names are UTF-16");
    const Utf16Char* units = reinterpret_cast<const Utf16Char*>(native.data());
    shown = Utf16ToUtf8(units, native.size());
    return Utf16ToUtf8Exact(units, native.size(), path);
  }
}

// The kind of an entry that is no link, as the listing gave it where it did.
fs::file_type KindOf(const fs::directory_entry& entry, std::error_code& error) {
  if (entry.is_regular_file(error)) return fs::file_type::regular;
  if (error) return fs::file_type::none;
  if (entry.is_directory(error)) return fs::file_type::directory;
  return error ? fs::file_type::none : entry.status(error).type();
}

class FolderWalk {
 public:
  explicit FolderWalk(FileList& list) : list_(list) {}

  // Walks the folder unless the walk has been in it already; the number of files found.
  size_t Walk(const std::string& folder) {
    const size_t before = list_.files.size(), skippedBefore = list_.skipped.size();
    const fs::path path = fs::u8path(folder);
    entered_ = false;
    if (!Visited(path)) Enter(path, folder);
    empty_ = entered_ && list_.files.size() == before && list_.skipped.size() == skippedBefore;
    return list_.files.size() - before;
  }

  // The last folder walked was entered and held nothing to use or to skip.
  bool Empty() const { return empty_; }

 private:
  void Skip(const std::string& path, const std::string& reason) {
    list_.skipped.push_back({path, reason});
  }

  // Lists one folder, then goes down into the folders in it in name order.
  void Enter(const fs::path& folder, const std::string& shown) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return Skip(shown, WithReason("the folder could not be read", ErrorText(error)));
    entered_ = true;
    std::vector<std::pair<std::string, fs::path>> folders;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const fs::path& entry = entries->path();
      std::string path, name;
      if (NativeToPath(entry.native(), path, name)) {
        Classify(*entries, path, folders);
        continue;
      }
      std::error_code typeError;
      if (HasFlacExtension(name) || entries->is_directory(typeError)) {
        Skip(name, "the name is not valid UTF-16 and cannot be passed to the plug-in");
      }
    }
    if (error) Skip(shown, WithReason("the folder could not be read to the end", ErrorText(error)));
    std::sort(folders.begin(), folders.end());
    for (const auto& inner : folders) {
      if (!Visited(inner.second)) Enter(inner.second, inner.first);
    }
  }

  void Classify(const fs::directory_entry& entry, const std::string& path,
                std::vector<std::pair<std::string, fs::path>>& folders) {
    const bool flacName = HasFlacExtension(path);
    std::error_code ownError, targetError;
    // The listing's own word for the kind of entry saves a look-up for each file; only a link,
    // or an entry of a kind the listing does not tell, is looked up.
    const bool link = entry.is_symlink(ownError);
    if (ownError) {
      // The folder listed the name, yet the system finds nothing by it: a name it cannot
      // take back (Windows has characters a Linux name may hold), or one gone since.
      if (flacName) {
        Skip(path, ownError == std::errc::no_such_file_or_directory
                       ? "listed in its folder but cannot be opened by that name"
                       : ErrorText(ownError));
      }
      return;
    }
    const fs::file_status target =
        link ? fs::status(entry.path(), targetError) : fs::file_status(KindOf(entry, targetError));
    if (link && (targetError || !fs::exists(target))) {
      // Where a broken link led cannot be told: it may have been a folder of music.
      Skip(path, targetError && targetError != std::errc::no_such_file_or_directory
                     ? WithReason("a symbolic link that cannot be followed", ErrorText(targetError))
                     : "a broken symbolic link");
      return;
    }
    if (targetError) {
      if (flacName) Skip(path, ErrorText(targetError));
      return;
    }
    if (fs::is_directory(target)) {
      folders.emplace_back(path, entry.path());
      return;
    }
    if (!flacName) return;
    if (!fs::is_regular_file(target)) return Skip(path, FileKindProblem(path));
    if (!NameCanBePassed(path)) return Skip(path, "the name cannot be passed to the plug-in");
    // Whether the file can be read is the plug-in's to say, when it opens it.
    list_.files.push_back(path);
  }

  // Whether the walk was in this folder already, under this name or another (a link, which
  // may lead back up into a folder the walk is inside of); marks it as walked. Folders are
  // told apart by device and inode, which only folders of the same modification time are
  // compared for.
  bool Visited(const fs::path& folder) {
    std::error_code error;
    const fs::file_time_type key = fs::last_write_time(folder, error);
    if (error) return false;
    std::vector<fs::path>& alike = walked_[key];
    for (const fs::path& other : alike) {
      if (fs::equivalent(folder, other, error)) return true;
    }
    alike.push_back(folder);
    return false;
  }

  FileList& list_;
  std::map<fs::file_time_type, std::vector<fs::path>> walked_;
  bool entered_ = false;
  bool empty_ = false;
};

// What two names of one file share: its size and time of change, in one look-up. Only names
// with the same key are asked whether they are the same file, so that a large folder is not
// compared pair by pair.
using FileKey = std::pair<uint64_t, int64_t>;

bool KeyOf(const std::string& path, FileKey& key) {
  FileStamp stamp;
  if (!StampOfFile(path, stamp)) return false;
  key = {stamp.size, stamp.modified};
  return true;
}

// Two names for one file (a folder and a file in it, a link, or on Windows another letter
// case) must not edit it twice.
void DropRepeats(std::vector<std::string>& files) {
  std::set<std::string> names;
  std::map<FileKey, std::vector<size_t>> byKey;
  std::vector<std::string> kept;
  for (const std::string& file : files) {
    if (!names.insert(file).second) continue;
    FileKey key;
    if (KeyOf(file, key)) {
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
  FolderWalk walk(list);
  for (const std::string& operand : operands) {
    if (KindOfPath(operand) != PathKind::kDirectory) {
      list.files.push_back(operand);
      continue;
    }
    list.fromFolder = true;
    const size_t before = list.files.size();
    walk.Walk(operand);
    std::sort(list.files.begin() + static_cast<std::ptrdiff_t>(before), list.files.end());
    if (walk.Empty()) {
      diagnostics.Report(operand, "no FLAC files in this folder");
      list.complete = false;
    }
  }
  DropRepeats(list.files);
  return list;
}
