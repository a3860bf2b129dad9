// The plug-in's side of the benchmarks: loads the module by path as a host does and times a
// loop over a corpus inside the process, so that process start-up and the module load stay
// out of the figure. Prints one JSON line.
//
//   plugin_bench [--module PATH] read DIR COUNT             every tag, duration, front cover
//   plugin_bench [--module PATH] set DIR COUNT TAGID VALUE  one text tag per file, committed
//   plugin_bench [--module PATH] set-list LIST TAGID VALUE  the same for the paths in LIST
//   plugin_bench [--module PATH] peak-read FILE             peak memory of one read
//   plugin_bench [--module PATH] peak-cover FILE IMAGE      peak memory of committing IMAGE
//
// Corpus files are DIR/00000.flac, DIR/00001.flac, ...; LIST holds one path a line; paths
// are ASCII.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/plugin_reader.h"
#include "platform/console.h"
#include "platform/module_info.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::vector<Utf16String> CorpusPaths(const std::string& folder, uint32_t count) {
  std::vector<Utf16String> paths;
  for (uint32_t i = 0; i < count; ++i) paths.push_back(Utf16FromUtf8(CorpusFile(folder, i)));
  return paths;
}

int ReadLoop(ITagHandler& tags, const std::string& folder, uint32_t count) {
  const std::vector<Utf16String> paths = CorpusPaths(folder, count);
  HostBuffers buffers;
  ReadTotals totals;
  uint64_t failures = 0;
  IoCounters before, after;
  ReadIoCounters(before);
  const auto start = std::chrono::steady_clock::now();
  for (const Utf16String& path : paths) {
    if (!ReadThroughPlugin(tags, path, buffers, totals)) ++failures;
  }
  const double seconds = SecondsSince(start);
  ReadIoCounters(after);
  PrintLoopReport("plugin", "read", seconds, totals, failures, before, after);
  return failures == 0 ? 0 : kExitFailed;
}

// The paths of a list file, one a line; empty when it cannot be read.
std::vector<Utf16String> ListedPaths(const std::string& list) {
  std::vector<Utf16String> paths;
  std::ifstream stream(list);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) paths.push_back(Utf16FromUtf8(line));
  }
  return paths;
}

int SetLoop(ITagHandler& tags, const std::vector<Utf16String>& paths, TagId id,
            const std::string& value) {
  const Utf16String text = Utf16FromUtf8(value);
  const uint32_t size = static_cast<uint32_t>(text.size() * sizeof(Utf16Char));
  ReadTotals totals;
  uint64_t failures = 0;
  IoCounters before, after;
  ReadIoCounters(before);
  const auto start = std::chrono::steady_clock::now();
  for (const Utf16String& path : paths) {
    if (!SetThroughPlugin(tags, path, id, TagValueKindText, text.data(), size)) ++failures;
    ++totals.files;
  }
  const double seconds = SecondsSince(start);
  ReadIoCounters(after);
  PrintLoopReport("plugin", "set", seconds, totals, failures, before, after);
  return failures == 0 ? 0 : kExitFailed;
}

// The host's own memory (its cover buffer, touched) is resident before the peak is reset, so
// the peak above the base is what the plug-in took.
int PeakRead(ITagHandler& tags, const std::string& file) {
  HostBuffers buffers;
  buffers.cover.assign(32u << 20, 1);
  ReadTotals totals;
  ResetPeakResident();
  const uint64_t base = ResidentBytes();
  const bool ok = ReadThroughPlugin(tags, Utf16FromUtf8(file), buffers, totals);
  PrintPeakReport("plugin", "peak-read", ok && totals.covers == 1, base, PeakResidentBytes(),
                  totals.coverBytes);
  return ok ? 0 : kExitFailed;
}

int PeakCover(ITagHandler& tags, const std::string& file, const std::string& image) {
  std::vector<uint8_t> cover;
  if (!ReadWholeFile(image, cover) || cover.empty()) {
    std::fprintf(stderr, "plugin_bench: cannot read %s\n", image.c_str());
    return kExitFailed;
  }
  ResetPeakResident();
  const uint64_t base = ResidentBytes();
  // A host hands the cover over with kind 0.
  const bool ok = SetThroughPlugin(tags, Utf16FromUtf8(file), TagIdCover, 0, cover.data(),
                                   static_cast<uint32_t>(cover.size()));
  PrintPeakReport("plugin", "peak-cover", ok, base, PeakResidentBytes(), cover.size());
  return ok ? 0 : kExitFailed;
}

int Usage() {
  std::fputs(
      "usage: plugin_bench [--module PATH] read DIR COUNT\n"
      "       plugin_bench [--module PATH] set DIR COUNT TAGID VALUE\n"
      "       plugin_bench [--module PATH] set-list LIST TAGID VALUE\n"
      "       plugin_bench [--module PATH] peak-read FILE\n"
      "       plugin_bench [--module PATH] peak-cover FILE IMAGE\n",
      stderr);
  return kExitUsage;
}

}  // namespace

int HostMain(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  std::string module = ExecutableFolder() + "/" + TESSARY_MODULE_NAME;
  if (args.size() >= 2 && args[0] == "--module") {
    module = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  const std::string mode = args.empty() ? "" : args[0];
  uint32_t count = 0, id = 0;
  const bool read = mode == "read" && args.size() == 3 && ParseCount(args[2], count);
  const bool set =
      mode == "set" && args.size() == 5 && ParseCount(args[2], count) && ParseCount(args[3], id);
  const bool setList = mode == "set-list" && args.size() == 4 && ParseCount(args[2], id);
  const bool peakRead = mode == "peak-read" && args.size() == 2;
  const bool peakCover = mode == "peak-cover" && args.size() == 3;
  if (!read && !set && !setList && !peakRead && !peakCover) return Usage();

  PluginSession session;
  std::string error;
  if (!session.Load(module, error)) {
    std::fprintf(stderr, "plugin_bench: %s\n", error.c_str());
    return kExitFailed;
  }
  if (read) return ReadLoop(session.Tags(), args[1], count);
  if (set) return SetLoop(session.Tags(), CorpusPaths(args[1], count), id, args[4]);
  if (setList) return SetLoop(session.Tags(), ListedPaths(args[1]), id, args[3]);
  if (peakRead) return PeakRead(session.Tags(), args[1]);
  return PeakCover(session.Tags(), args[1], args[2]);
}
