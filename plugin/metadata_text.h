// Text as it crosses the full-access interface: in, up to its first NUL of the chosen width;
// out, without a terminator, with the size negotiation every read uses.
#pragma once

#include <cstdint>
#include <string>

#include "tessary_values.h"

// The text at `text` as UTF-8; false for a null pointer, an unknown encoding or UTF-16 that is
// not valid (UTF-8 is checked where it is used).
bool HostTextIn(TagTextEncoding encoding, const void* text, std::string& utf8);

// `utf8` in `encoding`: *size in is the buffer's capacity in bytes, out the size the text
// needs; the bytes are copied only when the buffer is present and large enough. 1 for a null
// size, 9 for an unknown encoding.
TagResult HostTextOut(TagTextEncoding encoding, const std::string& utf8, void* buffer,
                      uint32_t* size);

// The same negotiation for bytes.
TagResult HostBytesOut(const void* data, uint32_t count, void* buffer, uint32_t* size);
