// Writes the benchmark corpora with the tests' fixture builder: real audio from libFLAC's
// encoder behind a typical tagged layout (STREAMINFO, VORBIS_COMMENT, front cover, padding).
//
//   bench_corpus files DIR COUNT COVER_BYTES PADDING   DIR/00000.flac ... with one second of
//                                                       audio; COVER_BYTES 0 for no cover
//   bench_corpus large FILE MIN_BYTES PADDING          one file of at least MIN_BYTES, no cover
//   bench_corpus image FILE BYTES SEED                 a PNG header followed by opaque bytes
//
// Files of one corpus differ only in their title ("Track 00042"), so that each is its own
// file while all of them have the same sizes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/corpus_layout.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
bool WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* stream = std::fopen(path.c_str(), "wb");
  if (!stream) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  return std::fclose(stream) == 0 && written;
}

bool ParseNumber(const char* text, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *text != '\0' && *end == '\0';
}

int Files(const std::string& folder, unsigned long long count, unsigned long long coverBytes,
          unsigned long long padding) {
  Bytes file = TypicalFile(coverBytes, static_cast<uint32_t>(padding)).Build();
  const auto title =
      std::search(file.begin(), file.end(), kCorpusTitle, kCorpusTitle + sizeof kCorpusTitle - 1);
  if (file.empty() || title == file.end()) return kExitFailed;
  const size_t digits = static_cast<size_t>(title - file.begin()) + sizeof kCorpusTitle - 1 - 5;
  for (unsigned long long i = 0; i < count; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%05llu", i % 100000);
    std::memcpy(file.data() + digits, number, 5);
    char name[32];
    std::snprintf(name, sizeof name, "/%05llu.flac", i);
    if (!WriteBytes(folder + name, file)) return kExitFailed;
  }
  return 0;
}

// The encoder's output per sample is found on a short run and scaled up, then lengthened
// until the file is large enough.
int Large(const std::string& path, unsigned long long minBytes, unsigned long long padding) {
  const uint32_t probe = 441000;
  const double perSample = static_cast<double>(FlacFixture().Audio(probe).Build().size()) / probe;
  double samples = static_cast<double>(minBytes) / perSample * 1.01;
  for (int attempt = 0; attempt < 4 && samples < 4.0e9; ++attempt) {
    FlacFixture fixture;
    fixture.Comments(TypicalComments());
    if (padding > 0) fixture.Padding(static_cast<uint32_t>(padding));
    const Bytes file = fixture.Audio(static_cast<uint32_t>(samples)).Build();
    if (file.empty()) return kExitFailed;
    if (file.size() >= minBytes) return WriteBytes(path, file) ? 0 : kExitFailed;
    samples *= 1.05 * static_cast<double>(minBytes) / static_cast<double>(file.size());
  }
  return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  unsigned long long a = 0, b = 0, c = 0;
  if (mode == "files" && argc == 6 && ParseNumber(argv[3], a) && ParseNumber(argv[4], b) &&
      ParseNumber(argv[5], c)) {
    return Files(argv[2], a, b, c);
  }
  if (mode == "large" && argc == 5 && ParseNumber(argv[3], a) && ParseNumber(argv[4], b)) {
    return Large(argv[2], a, b);
  }
  if (mode == "image" && argc == 5 && ParseNumber(argv[3], a) && ParseNumber(argv[4], b)) {
    return WriteBytes(argv[2], CoverImage(a, static_cast<uint8_t>(b))) ? 0 : kExitFailed;
  }
  std::fputs(
      "usage: bench_corpus files DIR COUNT COVER_BYTES PADDING\n"
      "       bench_corpus large FILE MIN_BYTES PADDING\n"
      "       bench_corpus image FILE BYTES SEED\n",
      stderr);
  return kExitUsage;
}
