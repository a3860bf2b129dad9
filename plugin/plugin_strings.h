// The module's fixed UTF-16 strings: shared by the class registry and the plug-in
// information record, and valid for as long as the module is loaded.
#pragma once

#include "core/unicode.h"

extern const Utf16Char ModuleDisplayName[];
extern const Utf16Char ModuleCategory[];
extern const Utf16Char ModuleFileFilter[];
// Empty, but a real string: the host reads it without checking for null.
extern const Utf16Char ModuleDescription[];
