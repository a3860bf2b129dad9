// Class identifiers in registry form: "{61E46736-3026-4E8D-9904-DA3832A5783A}". Inline so
// that the tests, which reach the library only through its exports, format them the same way.
#pragma once

#include <cstdio>
#include <string>

#include "platform/com_types.h"

// Upper-case hexadecimal digits in braces, 38 characters.
inline std::string GuidToRegistryText(REFGUID guid) {
  char text[39];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}
