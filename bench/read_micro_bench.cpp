// One file read over and over, in one process, by the plug-in through its exports and by
// TagLib doing the same work: the per-file cost once the bytes sit in the page cache, for the
// three cover sizes of the read corpora (the argument, in bytes).
//
//   build/native/bin/read_micro_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <string>

#include "bench/corpus_layout.h"
#include "bench/plugin_reader.h"
#include "bench/taglib_reader.h"
#include "platform/module_info.h"
#include "support/temp_dir.h"

namespace {

std::string WriteTypicalFile(TempDir& dir, int64_t coverBytes) {
  const std::string path = dir.File("a.flac");
  return TypicalFile(static_cast<size_t>(coverBytes), 8192).WriteTo(path) ? path : std::string();
}

void BM_ReadPlugin(benchmark::State& state) {
  TempDir dir;
  const std::string path = WriteTypicalFile(dir, state.range(0));
  PluginSession session;
  std::string error;
  if (path.empty() || !session.Load(ExecutableFolder() + "/" + TESSARY_MODULE_NAME, error)) {
    state.SkipWithError(path.empty() ? "the fixture could not be written" : error.c_str());
    return;
  }
  const Utf16String wide = Utf16FromUtf8(path);
  HostBuffers buffers;
  ReadTotals totals;
  for (auto _ : state) {
    if (!ReadThroughPlugin(session.Tags(), wide, buffers, totals)) {
      state.SkipWithError("the plug-in could not read the file");
      return;
    }
  }
  benchmark::DoNotOptimize(totals.coverBytes);
}
BENCHMARK(BM_ReadPlugin)->Arg(0)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

void BM_ReadTaglib(benchmark::State& state) {
  TempDir dir;
  const std::string path = WriteTypicalFile(dir, state.range(0));
  if (path.empty()) {
    state.SkipWithError("the fixture could not be written");
    return;
  }
  HostBuffers buffers;
  ReadTotals totals;
  for (auto _ : state) {
    if (!ReadWithTaglib(path, buffers, totals)) {
      state.SkipWithError("TagLib could not read the file");
      return;
    }
  }
  benchmark::DoNotOptimize(totals.coverBytes);
}
BENCHMARK(BM_ReadTaglib)->Arg(0)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
