// Reading one tag through a tag handler: the size is asked for first, then the value is
// fetched into a buffer of exactly that size.
#pragma once

#include <cstdint>
#include <string>

#include "tessary_plugin.h"

struct TagReading {
  TagResult result = TagResultNoValue;  // what the plug-in answered
  TagValueKind kind = 0;                // as the plug-in set it; not set for the cover
  std::string bytes;                    // the value, exactly as delivered

  bool HasValue() const { return result == TagResultOk; }
};

// Any tag but the cover. A plug-in that answers with another size the second time, or
// with a size no buffer can have, gives result TagResultFailed.
TagReading ReadTag(ITagHandler& handler, TagId id);

// The front cover's bytes. Its size is asked for with a capacity other than 0, because a
// capacity of 0 is answered as "no cover".
TagReading ReadCover(ITagHandler& handler);

// The text of a text value (UTF-16 code units, little-endian), as UTF-8.
std::string TextValue(const TagReading& reading);

// The number of an integer value: 4 bytes unsigned, 8 bytes signed. False for any other
// size.
bool IntegerValue(const TagReading& reading, int64_t& number);
