// The help of the program and of each command as text, the lists of tags and image formats
// filled in from their tables.
#pragma once

#include <string>

// The help of one command, or of the program when `command` is empty; false for a command
// that does not exist.
bool HelpText(const std::string& command, std::string& text);

// The image formats a picture may be, as the help names them: "PNG, JPEG, GIF, WebP or AVIF"
// with " or " as `lastJoin`.
std::string ImageFormatNames(const char* lastJoin);
