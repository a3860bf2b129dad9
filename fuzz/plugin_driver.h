// What the module fuzz targets share: the built plug-in loaded by path and reached only
// through its exports, objects made through its class factory, tag reads with the size
// negotiation a host makes, and the scratch file an input is written to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/com_ptr.h"
#include "plugin_module.h"
#include "support/flac_fixture.h"
#include "tessary_plugin.h"

// Stops the run so that libFuzzer keeps the input as a crash; the message says which
// promise the input broke.
[[noreturn]] void Violated(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The loaded module's exports; a module that does not load ends the run.
const PluginExports& Plugin();

// A new, non-aggregated plug-in object, made as a host makes it.
ComPtr<ITagHandler> NewHandler();

// Every identifier a host may pass is read; 23 is the highest the host defines.
constexpr TagId kHighestTagId = 23;

// One tag as a host reads it: the size first (a null buffer with capacity 0; for the cover,
// whose capacity 0 means "nothing", capacity 1), then the value into a buffer of exactly that
// capacity. Both calls must agree. The cover's kind is given as 0: its reads leave it alone.
struct TagRead {
  TagResult result = 0;
  TagValueKind kind = 0;
  uint32_t size = 0;
  Bytes value;
  bool operator==(const TagRead& other) const {
    return result == other.result && kind == other.kind && size == other.size &&
           value == other.value;
  }
  bool operator!=(const TagRead& other) const { return !(*this == other); }
};
TagRead ReadTag(ITagHandler& handler, TagId id);

// ReadTag for every identifier from 0 to kHighestTagId.
std::vector<TagRead> ReadAllTags(ITagHandler& handler);

// An OpenFile that refused the file must say why, and leave an object that reads nothing,
// takes no edit and commits nothing: the file stays as `file`.
void CheckRefusedOpen(ITagHandler& handler, const std::string& path, const Bytes& file);

// One-line form of a read, for the message of a failed check.
std::string Describe(const TagRead& read);

// A file of this process for `target`'s inputs, in a scratch folder (memory-backed where
// the system has one). The file and its rewrite companion are removed by RemoveScratch.
std::string ScratchPath(const char* target);
void RemoveScratch(const std::string& path);
