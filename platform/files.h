// File access by UTF-16 path: the few calls the tag layer makes outside stdio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/failure.h"
#include "core/journal_name.h"
#include "core/unicode.h"

#ifndef _WIN32
#include <string>

// The bytes that open() takes for a UTF-16 path, as Utf16ToPath gives them. False for a path
// that names no file: empty, holding a NUL, or not a form that Utf16ToPath accepts (a lossy
// name could be another file's).
bool NativePath(const Utf16Char* path, size_t units, std::string& name);
#endif

// Owns a stdio stream; closes it unless the owner closes it first through release().
struct FileStreamCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};
using FileStream = std::unique_ptr<FILE, FileStreamCloser>;

// Opens a stdio stream in a stdio mode ("rb", "r+b", "wb", ...). Null when the file cannot be
// opened, when a read mode meets anything but a regular file, and for a path that names no
// file on this system.
FILE* OpenFileStream(const Utf16Char* path, const char* mode);

// Creates a new file for writing and fails when anything, a symbolic link included,
// already stands at the path.
FILE* CreateNewFileStream(const Utf16Char* path);

// Removes a file or a symbolic link (never what the link points at).
bool RemoveFileAt(const Utf16Char* path);

// Flushes the stream and asks the system to put its data on disk.
bool FlushToDisk(FILE* stream);

// True when something (a file, directory or link) stands at the path.
bool PathExists(const Utf16Char* path);

// 64-bit positions on every system (the C library's long is 32 bits on Windows): seek as
// fseek does, 0 on success; the position, or -1; the size of the open file as it stands
// on disk (bytes still buffered in the stream not counted), or -1.
int SeekStream(FILE* stream, int64_t offset, int origin);
int64_t StreamPosition(FILE* stream);
int64_t StreamSize(FILE* stream);

// The reason that stands for a system error number (errno, or GetLastError on Windows).
TagReason ReasonForSystemError(uint32_t error);

// The file's canonical path: absolute, every symbolic link resolved, and on Windows the file's
// long final path (no 8.3 short names, trailing dots or spaces). False, with the reason in
// `why` when it is given, when nothing can be reached at the path.
bool CanonicalPath(const Utf16Char* path, Utf16String& canonical, Failure* why);
#ifdef _WIN32
// The same of the file open as `file` (a HANDLE), which was opened by `path`.
bool CanonicalPathByHandle(void* file, const Utf16Char* path, Utf16String& canonical, Failure* why);
#endif

// The path made absolute against the current folder, links not resolved, so that it keeps
// naming the same place after the current folder changes. False for an empty path or one that
// names no file on this system.
bool AbsolutePath(const Utf16Char* path, Utf16String& absolute, Failure* why);

// The user this process runs as, as FileStatus::owner gives owners; 0 on Windows.
uint64_t CurrentUserId();

// How this system's file names count against their length limit.
NameMeasure FileNameMeasure();
