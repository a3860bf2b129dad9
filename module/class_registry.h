// The classes this module offers: one row per class, fixed in order and content.
#pragma once

#include <cstdint>

#include "core/unicode.h"
#include "platform/com_types.h"
#include "plugin/com_object_base.h"

// Builds a new object, aggregated by `outer` when it is not null, and stores its own
// unknown (reference count 1) in `object`. On failure stores null and returns the error.
typedef HRESULT (*PluginObjectCreator)(IUnknown* outer, NonDelegatingUnknown** object);

struct PluginClassEntry {
  const CLSID* clsid;
  PluginObjectCreator creator;
  const Utf16Char* displayName;
  const Utf16Char* category;
  const Utf16Char* extraStringA;
  const Utf16Char* extraStringB;
};

// The registry's rows: constant data, fixed when the module is built.
const PluginClassEntry* ClassRegistry();
int32_t ClassRegistrySize();

// The first row whose CLSID equals `clsid` in all 16 bytes, or null.
const PluginClassEntry* FindClassEntry(REFCLSID clsid);
