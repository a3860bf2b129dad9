// FLAC's picture types as the host names them on the command line and in its output, and
// pictures described for people and for JSON.
#pragma once

#include <cstdint>
#include <string>

#include "host/metadata_client.h"

constexpr uint32_t kFrontCoverType = 3;
constexpr uint32_t kLastPictureType = 20;

// A type given as its number (0 to 20) or its name in any letter case ("front-cover").
bool ParsePictureType(const std::string& text, uint32_t& type);

// "front-cover"; "type N" past the table.
std::string PictureTypeName(uint32_t type);

// Every type as "N name", one a line, for the help.
std::string PictureTypeList();

// 'front-cover (3), image/png, 600x600, 24-bit, 1234 bytes, "description"'.
std::string DescribePicture(const StoredPicture& picture);

// {"index", "type", "type_name", "mime", "description", "width", "height", "depth", "colors",
// "size"}
std::string PictureJson(const StoredPicture& picture);
