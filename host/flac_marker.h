// Whether a file is a FLAC stream, judged by its "fLaC" marker, which may follow an ID3v2
// tag. The plug-in loads any other file silently as one without tags, so the host looks
// first.
#pragma once

#include <string>

enum class FlacCheck { Flac, NotFlac, Unreadable };

FlacCheck CheckFlacMarker(const std::string& path);
