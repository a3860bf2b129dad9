// Loading a module by path and finding its exports, as a host does.
#pragma once

#include <memory>
#include <string>

class DynamicLibrary {
 public:
  // Loads the module at a UTF-8 path; check `IsLoaded` afterwards.
  explicit DynamicLibrary(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool IsLoaded() const { return handle_ != nullptr; }
  // The reason the load failed, in the system's words.
  const std::string& Error() const { return error_; }
  void* Symbol(const char* name) const;

  template <typename Function>
  Function Export(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string error_;
};
