// Tag values as the host shows them: text as it stands, numbers in decimal, the duration
// as m:ss.mmm, and the cover as its size, type and (where its header gives one) pixel size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A reading of several items, for what ITagMetadata gives: the values of a comment name in
// file order, or pictures of a type as DescribePicture words them. Its kind is this one, which
// no plug-in answers with; an empty list has no value.
constexpr TagValueKind kValueKindList = 0x4C495354;
TagReading ListReading(const std::vector<std::string>& items);
// The items of a list reading; empty for any other.
std::vector<std::string> ListItems(const TagReading& reading);

// The value of a reading for display, chosen by the kind the plug-in answered with. False
// when there is no value or it has a form the host cannot show. The items of a list are
// joined by " | ".
bool DisplayValue(TagClass tagClass, const TagReading& reading, std::string& text);
