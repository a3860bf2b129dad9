// Another program's hold on a file, played inside the test process: a handle that shares the
// file with no one (Windows), a writer's lock of the kind the plug-in takes, and a writer that
// keeps appending. Each holds from construction until Release() or destruction. The plug-in
// opens the file through handles of its own, so a hold from this process meets it just as one
// from another process would.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// A handle opened for reading with share mode 0. Held() is false where the system has no
// share modes (everywhere but Windows) or the file could not be opened.
class ShareModeHolder {
 public:
  explicit ShareModeHolder(const std::string& path);
  ~ShareModeHolder();
  ShareModeHolder(const ShareModeHolder&) = delete;
  ShareModeHolder& operator=(const ShareModeHolder&) = delete;

  bool Held() const { return handle_ != -1; }
  void Release();

 private:
  intptr_t handle_;
};

// The exclusive lock another writer of the file would hold: flock() on a descriptor of its
// own, or on Windows a byte range far past the end of any file (the plug-in's lock lies in it)
// through a handle that shares everything, so reads and writes of the file still pass.
class WriterLockHolder {
 public:
  explicit WriterLockHolder(const std::string& path);
  ~WriterLockHolder();
  WriterLockHolder(const WriterLockHolder&) = delete;
  WriterLockHolder& operator=(const WriterLockHolder&) = delete;

  bool Held() const { return handle_ != -1; }
  void Release();

 private:
  intptr_t handle_;
};

// A thread that appends chunks of PatternChunk() to the end of the file, one after another,
// until Stop(). Started() is false when the file could not be opened for appending, and
// after Stop().
class FileAppender {
 public:
  static constexpr size_t kChunk = 64;

  explicit FileAppender(const std::string& path);
  ~FileAppender();
  FileAppender(const FileAppender&) = delete;
  FileAppender& operator=(const FileAppender&) = delete;

  bool Started() const { return handle_ != -1; }
  // Waits until at least one chunk is in the file.
  void WaitForFirstChunk() const;
  // Ends the appends; the number of chunks that went in whole. False in `clean` when a
  // write failed or went in short.
  uint64_t Stop(bool& clean);

  // The bytes of chunk number `index`, which differ from every other chunk's.
  static std::string PatternChunk(uint64_t index);

 private:
  void Append();

  intptr_t handle_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> chunks_{0};
  std::atomic<bool> clean_{true};
  std::thread thread_;
};
