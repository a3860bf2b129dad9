// Writes the FLAC files that the robustness tests edit, with real audio from libFLAC's
// encoder:
//
//   make_fixture in-place OUT           comments and 16 KiB of padding, one second of audio
//   make_fixture rewrite OUT MIN_BYTES  comments, no padding, at least MIN_BYTES of audio
//
// In the first any tag change fits into the padding and is written in place; in the second
// any growth of the metadata makes the plug-in rewrite the whole file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/flac_fixture.h"

namespace {

// A comment block larger than a stdio buffer, so that its write takes several system calls.
std::vector<std::string> Comments() {
  std::string notes = "DESCRIPTION=";
  for (int i = 0; notes.size() < 6000; ++i) notes += "line " + std::to_string(i) + " of notes; ";
  return {"TITLE=old title", "ALBUM=old album", "ARTIST=old artist", notes};
}

int InPlace(const std::string& out) {
  const FlacFixture fixture = FlacFixture().Comments(Comments()).Padding(16384).Audio(44100);
  return fixture.WriteTo(out) ? 0 : 1;
}

// The encoder's output size per sample is found on a short run and scaled up; a result that
// still falls short is made longer until it is large enough.
int Rewrite(const std::string& out, double minBytes) {
  const uint32_t probe = 441000;
  const double perSample = static_cast<double>(FlacFixture().Audio(probe).Build().size()) / probe;
  double samples = minBytes / perSample * 1.01;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (samples > 4.0e9) break;
    const FlacFixture fixture =
        FlacFixture().Comments(Comments()).Audio(static_cast<uint32_t>(samples));
    const Bytes file = fixture.Build();
    if (file.empty()) break;
    if (static_cast<double>(file.size()) >= minBytes) return fixture.WriteTo(out) ? 0 : 1;
    samples *= minBytes / static_cast<double>(file.size()) * 1.02;
  }
  std::fprintf(stderr, "make_fixture: could not encode %.0f bytes of audio\n", minBytes);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  if (kind == "in-place" && argc == 3) return InPlace(argv[2]);
  if (kind == "rewrite" && argc == 4) return Rewrite(argv[2], std::atof(argv[3]));
  std::fputs("usage: make_fixture in-place OUT | make_fixture rewrite OUT MIN_BYTES\n", stderr);
  return 2;
}
