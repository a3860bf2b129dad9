// Class identifiers in registry form: "{61E46736-3026-4E8D-9904-DA3832A5783A}", as the
// registration library records them and the host reads them back.
#pragma once

#include <string>

#include "tessary_com.h"

// Upper-case hexadecimal digits in braces, 38 characters.
std::string GuidToRegistryText(REFGUID guid);

// Parses the registry form; hexadecimal digits in either case. False for anything else.
bool ParseGuid(const std::string& text, GUID& out);
