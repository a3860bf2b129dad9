// The module's fixed UTF-16 strings: shared by the class registry and the plug-in
// information record, and valid for as long as the module is loaded.
#pragma once

#include "core/unicode.h"

extern const Utf16Char kModuleDisplayName[];
extern const Utf16Char kModuleCategory[];
extern const Utf16Char kModuleFileFilter[];
// Empty, but a real string: the host reads it without checking for null.
extern const Utf16Char kModuleDescription[];
