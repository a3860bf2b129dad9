// The plug-in as a host drives it, for the benchmarks: the module loaded by path and one
// tag-handler object, and the per-file work of a host that reads every tag, the duration and
// the front cover into buffers that it keeps from file to file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench/read_totals.h"
#include "core/com_ptr.h"
#include "core/unicode.h"
#include "platform/dynamic_library.h"
#include "tessary_plugin.h"

// The loaded module and one object of the plug-in's class; both live as long as this does.
class PluginSession {
 public:
  PluginSession() = default;
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  // Loads the module at a UTF-8 path and creates the object; false with the reason in `error`.
  bool Load(const std::string& modulePath, std::string& error);
  ITagHandler& Tags() { return *tags_; }

 private:
  // Declared first, so that the object is released before the module goes.
  std::unique_ptr<DynamicLibrary> library_;
  ComPtr<ITagHandler> tags_;
};

// OpenFile, the value of every tag that holds one, the duration, the front cover, CloseFile. False
// when the open or the close reported a failure.
bool ReadThroughPlugin(ITagHandler& tags, const Utf16String& path, HostBuffers& buffers,
                       ReadTotals& totals);

// OpenFile, one SetTagValue, CloseFile (which commits). False when any of them failed.
bool SetThroughPlugin(ITagHandler& tags, const Utf16String& path, TagId id, TagValueKind kind,
                      const void* value, uint32_t size);
