// Costs of a TagFile's hot paths. Targets: a load of a file with a 1 MiB front cover and 200
// comments stays well under a millisecond of CPU beyond reading the bytes; a read of a tag
// is a map lookup plus one conversion; an in-place commit touches only the metadata, so its
// cost does not grow with the audio; an edit among 100,000 comment names commits within a
// second.
//
//   build/native/bin/tag_file_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/image_sniff.h"
#include "support/flac_fixture.h"
#include "support/flac_readback.h"
#include "support/temp_dir.h"
#include "tagfile/tag_file.h"

namespace {

std::vector<std::string> ManyComments(int count) {
  std::vector<std::string> entries;
  for (int i = 0; i < count; ++i)
    entries.push_back("FIELD" + std::to_string(i) + "=value " + std::to_string(i));
  entries.push_back("TITLE=A title that is long enough to be realistic");
  return entries;
}

Bytes LargeCover() {
  Bytes png = PngImage(1000, 1000);
  png.resize(1 << 20, 0x5A);
  return png;
}

void BM_OpenWithLargeCover(benchmark::State& state) {
  TempDir dir;
  FlacFixture()
      .Comments(ManyComments(200))
      .Picture(3, LargeCover())
      .Padding(4096)
      .Audio(44100)
      .WriteTo(dir.File("a.flac"));
  const Utf16String path = dir.WidePath("a.flac");
  TagFile file;
  for (auto _ : state) {
    file.Open(path.c_str());
    benchmark::DoNotOptimize(file.Cover().coverSize);
  }
}
BENCHMARK(BM_OpenWithLargeCover)->Unit(benchmark::kMicrosecond);

void BM_GetTitle(benchmark::State& state) {
  TempDir dir;
  FlacFixture().Comments(ManyComments(200)).Audio(4096).WriteTo(dir.File("a.flac"));
  TagFile file;
  file.Open(dir.WidePath("a.flac").c_str());
  char16_t buffer[128];
  for (auto _ : state) {
    TagValueKind kind = 0;
    uint32_t size = sizeof buffer;
    benchmark::DoNotOptimize(file.GetTag(TagIdTitle, &kind, buffer, &size));
  }
}
BENCHMARK(BM_GetTitle);

// An edit that fits the padding, committed in place; the audio length is the argument.
void BM_CommitInPlace(benchmark::State& state) {
  TempDir dir;
  FlacFixture()
      .Comments(ManyComments(20))
      .Padding(8192)
      .Audio(static_cast<uint32_t>(state.range(0)))
      .WriteTo(dir.File("a.flac"));
  const Utf16String path = dir.WidePath("a.flac");
  TagFile file;
  file.Open(path.c_str());
  const char16_t titles[2][3] = {{u'a', u'b', u'c'}, {u'x', u'y', u'z'}};
  int turn = 0;
  for (auto _ : state) {
    file.SetTag(TagIdTitle, TagValueKindText, titles[turn ^= 1], sizeof titles[0]);
    benchmark::DoNotOptimize(file.Commit());
  }
}
BENCHMARK(BM_CommitInPlace)->Arg(44100)->Arg(44100 * 60)->Unit(benchmark::kMicrosecond);

// An edit that outgrows a file without padding, so that the whole file is rewritten through
// its journal; the audio length is the argument. Each round starts from a fresh copy, opened
// and edited outside the timing: only the commit is measured.
void BM_CommitRewrite(benchmark::State& state) {
  TempDir dir;
  FlacFixture()
      .Comments(ManyComments(20))
      .Audio(static_cast<uint32_t>(state.range(0)))
      .WriteTo(dir.File("original.flac"));
  const Bytes original = ReadFileBytes(dir.File("original.flac"));
  const Utf16String path = dir.WidePath("a.flac");
  const Utf16String title(size_t{4} * 1024, u'v');
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(dir.File("a.flac"), original);
    TagFile file;
    file.Open(path.c_str());
    file.SetTag(TagIdTitle, TagValueKindText, title.data(),
                static_cast<uint32_t>(title.size() * sizeof(Utf16Char)));
    state.ResumeTiming();
    if (!file.Commit()) {
      state.SkipWithError("the edit was not committed");
      return;
    }
  }
}
BENCHMARK(BM_CommitRewrite)->Arg(44100 * 60)->Unit(benchmark::kMillisecond)->UseRealTime();

// One title edit in a file whose comment block holds 100,000 distinct names (1.5 MB of
// comments): a whole Open and an in-place Commit per iteration. Target: at most 1 s.
void BM_CommitOneEditAmong100000Names(benchmark::State& state) {
  std::vector<std::string> entries;
  entries.reserve(100001);
  char name[32];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(name, sizeof name, "NAME%05d=v", i);
    entries.push_back(name);
  }
  entries.push_back("TITLE=000000");
  TempDir dir;
  if (!FlacFixture().Comments(entries).Padding(4096).Audio(4096).WriteTo(dir.File("a.flac"))) {
    state.SkipWithError("the fixture could not be written");
    return;
  }
  const Utf16String path = dir.WidePath("a.flac");
  int turn = 0;
  for (auto _ : state) {
    TagFile file;
    file.Open(path.c_str());
    // A value of the same length each time, never the one the file holds: written in place.
    char title[8];
    std::snprintf(title, sizeof title, "%06d", ++turn % 1000000);
    Utf16String text(title, title + 6);
    if (file.SetTag(TagIdTitle, TagValueKindText, text.data(),
                    static_cast<uint32_t>(text.size() * sizeof(Utf16Char))) != TagResultOk ||
        !file.Dirty() || !file.Commit()) {
      state.SkipWithError("the edit was not committed");
      return;
    }
  }
}
BENCHMARK(BM_CommitOneEditAmong100000Names)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SniffLargePng(benchmark::State& state) {
  const Bytes png = LargeCover();
  ImageInfo info;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SniffImage(png.data(), static_cast<uint32_t>(png.size()), info));
  }
}
BENCHMARK(BM_SniffLargePng);

}  // namespace

BENCHMARK_MAIN();
