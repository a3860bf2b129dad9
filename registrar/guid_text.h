// Class identifiers in registry form: "{61E46736-3026-4E8D-9904-DA3832A5783A}".
#pragma once

#include <string>

#include "platform/com_types.h"

// Upper-case hexadecimal digits in braces, 38 characters.
std::string GuidToRegistryText(REFGUID guid);
