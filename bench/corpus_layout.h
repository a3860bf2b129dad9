// The tagged layout every benchmark file shares: STREAMINFO, a typical comment block, a front
// cover of the size asked for, padding, then one second of real audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/flac_fixture.h"

// The title entry as it is written; corpora number their files by rewriting its digits.
constexpr char kCorpusTitle[] = "TITLE=Track 00000";

inline std::vector<std::string> TypicalComments() {
  return {kCorpusTitle,
          "ARTIST=The Benchmark Ensemble",
          "ALBUM=Corpus of Tones",
          "ALBUMARTIST=The Benchmark Ensemble",
          "GENRE=Electronic",
          "DATE=2024",
          "TRACKNUMBER=7",
          "TRACKTOTAL=12",
          "DISCNUMBER=1",
          "COMPOSER=A. Composer",
          "MOOD=calm",
          "TEMPO=120",
          "RATING=4",
          "REPLAYGAIN_TRACK_GAIN=-6.50 dB",
          "REPLAYGAIN_TRACK_PEAK=0.988312",
          "COMMENT=Made for the benchmarks"};
}

// A PNG signature and header chunk, then opaque bytes up to `size`.
inline Bytes CoverImage(size_t size, uint8_t seed) {
  Bytes image = PngImage(600, 600);
  if (image.size() < size) {
    const Bytes rest = Pattern(size - image.size(), seed);
    image.insert(image.end(), rest.begin(), rest.end());
  }
  return image;
}

// The whole layout with `coverBytes` of front cover (0: none) and `padding` bytes of padding.
inline FlacFixture TypicalFile(size_t coverBytes, uint32_t padding) {
  FlacFixture fixture;
  fixture.Comments(TypicalComments());
  if (coverBytes > 0) fixture.Picture(3, CoverImage(coverBytes, 7), "image/png", "", 600, 600, 24);
  if (padding > 0) fixture.Padding(padding);
  fixture.Audio(44100);
  return fixture;
}
