#include "plugin/plugin_strings.h"

#include "tessary_plugin.h"

// Arrays rather than pointers, so that they are constant-initialized and ready before any
// other module initializer copies their addresses.
const Utf16Char ModuleDisplayName[] = UTF16_TEXT(TESSARY_DISPLAY_NAME);
const Utf16Char ModuleCategory[] = UTF16_TEXT(TESSARY_CATEGORY);
const Utf16Char ModuleFileFilter[] = UTF16_TEXT(TESSARY_FILE_FILTER);
const Utf16Char ModuleDescription[] = UTF16_TEXT("");
