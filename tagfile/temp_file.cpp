// The temporary file is the only complete copy from the moment the copy back starts until it
// ends, so it is on disk before the copy begins and survives a copy that fails.
#include "tagfile/temp_file.h"

#include "platform/files.h"

namespace {

const Utf16Char kTempSuffix[] = UTF16_TEXT(".metadata_edit");

// Puts the stream's bytes on disk and closes it; false when any of them may be missing.
bool SealTempFile(FileStream& stream) {
  if (!stream) return false;
  const bool flushed = FlushToDisk(stream.get());
  const bool closed = std::fclose(stream.release()) == 0;
  return flushed && closed;
}

}  // namespace

Utf16String TempFilePath(const Utf16String& path) {
  return path + kTempSuffix;
}

bool OpenTempFile(const Utf16String& path, FileStream& stream, Utf16String& tempPath) {
  tempPath = TempFilePath(path);
  // Whatever stands at the name, a stale file or a link planted to redirect the write, goes
  // first; the exclusive create then fails rather than write through anything put back.
  RemoveFileAt(tempPath.c_str());
  stream.reset(CreateNewFileStream(tempPath.c_str()));
  return stream != nullptr;
}

void DiscardTempFile(FileStream& stream, const Utf16String& tempPath) {
  stream.reset();
  if (!tempPath.empty()) RemoveFileAt(tempPath.c_str());
}

bool ReplaceFromTempFile(const Utf16String& path, FileStream& stream, const Utf16String& tempPath) {
  if (stream && !SealTempFile(stream)) {
    DiscardTempFile(stream, tempPath);
    return false;
  }
  if (!CopyFileOver(tempPath.c_str(), path.c_str())) return false;
  DiscardTempFile(stream, tempPath);
  return true;
}

RewriteResult RewriteThroughTempFile(const Utf16String& path, FLAC::Metadata::Chain& chain,
                                     FileStream& edited) {
  FileStream temp;
  Utf16String tempPath;
  if (!OpenTempFile(path, temp, tempPath)) {
    edited.reset();
    DiscardTempFile(temp, tempPath);
    return RewriteResult::kNotWritten;
  }
  const FLAC__IOCallbacks callbacks = WriteCallbackSet();
  const bool written = chain.write(true, edited.get(), callbacks, temp.get(), callbacks);
  if (!written) static_cast<void>(chain.status());
  // Neither stream stays open across the copy, so the copy meets no handle of ours.
  edited.reset();
  if (!written || !SealTempFile(temp)) {
    DiscardTempFile(temp, tempPath);
    return RewriteResult::kNotWritten;
  }
  return ReplaceFromTempFile(path, temp, tempPath) ? RewriteResult::kWritten
                                                   : RewriteResult::kCopyPending;
}
