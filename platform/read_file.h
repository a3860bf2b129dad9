// The handle a file opened only to be read gets: positioned reads through a small buffer of its
// own, no stream and no system position between.
#pragma once

#include <memory>

#include "platform/file_system.h"
#include "platform/native_file.h"

// Takes `file` over (it is closed with the handle, or at once when no handle can be made).
std::unique_ptr<FileHandle> WrapReadFile(NativeFile file);
