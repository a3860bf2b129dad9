// TagLib's side of the benchmarks: the same work as the plug-in's host loop (every tag, the
// duration, the front cover into buffers kept across files) with TagLib::FLAC::File, timed
// inside the process. Prints one JSON line in the form plugin_bench prints.
//
//   taglib_bench read DIR COUNT
//   taglib_bench set DIR COUNT FIELD VALUE   one field per file, saved
//   taglib_bench peak-read FILE
//   taglib_bench peak-cover FILE IMAGE       replaces the front cover with IMAGE, saved
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/taglib_reader.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int ReadLoop(const std::string& folder, uint32_t count) {
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < count; ++i) paths.push_back(CorpusFile(folder, i));
  HostBuffers buffers;
  ReadTotals totals;
  uint64_t failures = 0;
  IoCounters before, after;
  ReadIoCounters(before);
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : paths) {
    if (!ReadWithTaglib(path, buffers, totals)) ++failures;
  }
  const double seconds = SecondsSince(start);
  ReadIoCounters(after);
  PrintLoopReport("taglib", "read", seconds, totals, failures, before, after);
  return failures == 0 ? 0 : kExitFailed;
}

int SetLoop(const std::string& folder, uint32_t count, const std::string& field,
            const std::string& value) {
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < count; ++i) paths.push_back(CorpusFile(folder, i));
  ReadTotals totals;
  uint64_t failures = 0;
  IoCounters before, after;
  ReadIoCounters(before);
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : paths) {
    if (!SetWithTaglib(path, field.c_str(), value)) ++failures;
    ++totals.files;
  }
  const double seconds = SecondsSince(start);
  ReadIoCounters(after);
  PrintLoopReport("taglib", "set", seconds, totals, failures, before, after);
  return failures == 0 ? 0 : kExitFailed;
}

int PeakRead(const std::string& file) {
  HostBuffers buffers;
  buffers.cover.assign(32u << 20, 1);
  ReadTotals totals;
  ResetPeakResident();
  const uint64_t base = ResidentBytes();
  const bool ok = ReadWithTaglib(file, buffers, totals);
  PrintPeakReport("taglib", "peak-read", ok && totals.covers == 1, base, PeakResidentBytes(),
                  totals.coverBytes);
  return ok ? 0 : kExitFailed;
}

int PeakCover(const std::string& path, const std::string& image) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(image, bytes) || bytes.empty()) {
    std::fprintf(stderr, "taglib_bench: cannot read %s\n", image.c_str());
    return kExitFailed;
  }
  const TagLib::ByteVector data(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<unsigned>(bytes.size()));
  ResetPeakResident();
  const uint64_t base = ResidentBytes();
  bool ok = false;
  {
    TagLib::FLAC::File file(path.c_str(), false);
    if (file.isValid()) {
      // pictureList() is a copy, so removing from the file while walking it is safe.
      for (TagLib::FLAC::Picture* picture : file.pictureList()) {
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) file.removePicture(picture);
      }
      auto* picture = new TagLib::FLAC::Picture;
      picture->setType(TagLib::FLAC::Picture::FrontCover);
      picture->setMimeType("image/png");
      picture->setData(data);
      file.addPicture(picture);
      ok = file.save();
    }
  }
  PrintPeakReport("taglib", "peak-cover", ok, base, PeakResidentBytes(), bytes.size());
  return ok ? 0 : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string mode = args.empty() ? "" : args[0];
  uint32_t count = 0;
  if (mode == "read" && args.size() == 3 && ParseCount(args[2], count)) {
    return ReadLoop(args[1], count);
  }
  if (mode == "set" && args.size() == 5 && ParseCount(args[2], count)) {
    return SetLoop(args[1], count, args[3], args[4]);
  }
  if (mode == "peak-read" && args.size() == 2) return PeakRead(args[1]);
  if (mode == "peak-cover" && args.size() == 3) return PeakCover(args[1], args[2]);
  std::fputs(
      "usage: taglib_bench read DIR COUNT | set DIR COUNT FIELD VALUE | peak-read FILE |"
      " peak-cover FILE IMAGE\n",
      stderr);
  return kExitUsage;
}
