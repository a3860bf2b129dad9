// An image file read for a picture block: the cover command's and the picture command's.
#pragma once

#include <string>

#include "host/diagnostics.h"

// The image's bytes; false after reporting why not: it cannot be read, is empty, is too large
// for a FLAC picture block, or is no image of a format the plug-in reads whose header reads.
bool ReadImageFile(const std::string& path, std::string& bytes, Diagnostics& diagnostics);
