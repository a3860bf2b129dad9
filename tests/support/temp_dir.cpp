// Folders are named from a random tag and a per-process counter and created exclusively, so
// tests running in parallel processes never share one.
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path FreshFolder() {
  // Shared by all threads of the process, so two folders made at once still get different numbers.
  static std::atomic<unsigned> counter{0};
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("tessary-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    // False means the name is taken or the creation failed; either way the next attempt draws a
    // new name.
    if (fs::create_directory(candidate, error)) return candidate;
  }
  // After 100 failed attempts the path is empty, which the destructor takes as nothing to remove.
  return {};
}

}  // namespace

TempDir::TempDir() : path_(FreshFolder().u8string()) {}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(fs::u8path(path_), error);
}

std::string TempDir::File(const std::string& name) const {
  return (fs::u8path(path_) / fs::u8path(name)).u8string();
}

Utf16String TempDir::WidePath(const std::string& name) const {
  return Utf16FromUtf8(File(name));
}

void SetOldModificationTime(const std::string& path) {
  const fs::path name = fs::u8path(path);
  // Counted back from the stored time, not from now.
  fs::last_write_time(name, fs::last_write_time(name) - std::chrono::hours(30));
}
