#include "plugin/plugin_strings.h"

#include "tessary_plugin.h"

// Arrays rather than pointers: their addresses are constants, so the class table that points
// at them is constant data too.
const Utf16Char kModuleDisplayName[] = UTF16_TEXT(TESSARY_DISPLAY_NAME);
const Utf16Char kModuleCategory[] = UTF16_TEXT(TESSARY_CATEGORY);
const Utf16Char kModuleFileFilter[] = UTF16_TEXT(TESSARY_FILE_FILTER);
const Utf16Char kModuleDescription[] = UTF16_TEXT("");
