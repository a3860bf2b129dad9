// Tag values as the host shows them: text as it stands, numbers in decimal, the duration
// as m:ss.mmm, and the cover as its size, type and (where its header gives one) pixel size.
#pragma once

#include <cstdint>
#include <string>

#include "core/image_sniff.h"
#include "host/tag_arguments.h"
#include "host/tag_reader.h"

// "m:ss.mmm", minutes without limit: 75:03.120.
std::string FormatDuration(uint32_t milliseconds);

// "1234 bytes, image/png, 600x600", or "1234 bytes, unknown type" when the bytes are not a
// picture the host recognises.
std::string DescribeCover(const std::string& bytes);

// The image type and size of cover bytes, read as the plug-in reads them. False for bytes of
// no known type or a header that cannot be read.
bool SniffCover(const std::string& bytes, ImageInfo& info);

// The value of a reading for display, chosen by the kind the plug-in answered with. False
// when there is no value or it has a form the host cannot show.
bool DisplayValue(TagClass tagClass, const TagReading& reading, std::string& text);
