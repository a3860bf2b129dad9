// Writes the seed files of the FLAC fuzz targets into a corpus folder: small real FLAC files
// from the test fixture builder for the targets that take a file, and the same files with
// editing scripts for edit_session_fuzz. The committed seeds were made with
//   build/fuzz/bin/make_fuzz_seeds fuzz/corpus
#include <sys/stat.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "edit_script.h"
#include "support/flac_fixture.h"
#include "tessary_values.h"

namespace {

// Every seed's audio gets this same sample count, so the length of the audio is not what sets the
// seeds apart.
constexpr uint32_t kSamples = 1152;

// The name pointer is not owned: SeedFiles fills it with string literals, which live for the whole
// run. It serves as the file name in the corpus folders.
struct Seed {
  const char* name;
  Bytes file;
};

// The order of the entries is part of the contract: main picks them by index, so an entry put in
// the middle would pair the scripts after it with other files. New entries belong at the end, with
// a name ending in ".flac", because main cuts five characters off it for the session names.
std::vector<Seed> SeedFiles() {
  const Bytes png = PngImage(2, 2);
  return {
      {"comments_no_padding.flac", FlacFixture()
                                       .Comments({"TITLE=Plain", "ARTIST=Someone", "TRACKNUMBER=3"})
                                       .Audio(kSamples)
                                       .Build()},
      {"comments_padding.flac",
       FlacFixture().Comments({"ALBUM=Padded", "DATE=2001"}).Padding(256).Audio(kSamples).Build()},
      {"png_front_cover.flac", FlacFixture()
                                   .Comments({"TITLE=Covered"})
                                   .Picture(3, png, "image/png", "", 2, 2, 24, 0)
                                   .Padding(64)
                                   .Audio(kSamples)
                                   .Build()},
      {"repeated_names.flac", FlacFixture()
                                  .Comments({"ARTIST=A", "artist=B", "Title=x", "TITLE=y",
                                             "RATING=4", "TEMPO=120", "ZQ_CUSTOM=c", "MOOD=calm"})
                                  .Padding(32)
                                  .Audio(kSamples)
                                  .Build()},
      {"id3_two_pictures.flac", FlacFixture()
                                    .Id3v2(24)
                                    .Comments({"GENRE=Test"})
                                    .Picture(0, JpegImage(3, 3), "image/jpeg")
                                    .Picture(3, png)
                                    .Padding(16)
                                    .Audio(kSamples)
                                    .Build()},
      {"no_comments.flac", FlacFixture().Audio(kSamples).Build()},
      {"scattered_padding.flac",
       FlacFixture().Padding(10).Comments({"TITLE=t"}).Padding(20).Audio(kSamples).Build()},
  };
}

// Script building: opcodes and operands as edit_script.h lays them out.
class Script {
 public:
  // Appends opcode, tag and byte count, then each character followed by a zero byte, which is
  // UTF-16LE for ASCII. "New" gives the count 6 and the bytes 4E 00 65 00 77 00. The count is a
  // single byte, so the text may have at most 127 characters; 128 would wrap it to 0.
  Script& Text(TagId id, const std::string& ascii) {
    bytes_.insert(bytes_.end(),
                  {kSetText, static_cast<uint8_t>(id), static_cast<uint8_t>(ascii.size() * 2)});
    for (char c : ascii) bytes_.insert(bytes_.end(), {static_cast<uint8_t>(c), 0});
    return *this;
  }
  Script& Integer(TagId id, uint32_t value) {
    bytes_.insert(bytes_.end(), {kSetInteger, static_cast<uint8_t>(id), 0});
    // Least significant byte first, four bytes whatever the value: 128 becomes 80 00 00 00.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  Script& Remove(TagId id) { return Op({kRemove, static_cast<uint8_t>(id), 2}); }
  Script& Png(uint8_t width, uint8_t height) { return Op({kCoverPng, width, height, 1}); }
  Script& Jpeg(uint8_t width, uint8_t height) { return Op({kCoverJpeg, width, height, 2}); }
  // Unlike Text, the length takes two bytes, low byte first, so a cover may have up to 65535
  // bytes. The cover follows unchanged.
  Script& CoverBytes(const Bytes& cover) {
    Op({kCoverBytes, static_cast<uint8_t>(cover.size()), static_cast<uint8_t>(cover.size() >> 8)});
    bytes_.insert(bytes_.end(), cover.begin(), cover.end());
    return *this;
  }
  Script& ClearCover() { return Op({kCoverClear}); }
  Script& GiveBack(TagId id) { return Op({kGiveBack, static_cast<uint8_t>(id)}); }
  Script& Commit() { return Op({kCommit}); }
  Script& Close() { return Op({kClose}); }
  Script& Reopen() { return Op({kReopen}); }
  // Hands out a reference to the script's own buffer. In main the temporary Script lives until the
  // whole initializer is done, and the bytes are copied before that; a reference kept longer would
  // dangle.
  const Bytes& Build() const { return bytes_; }

 private:
  // Returning the script itself is what lets the calls be chained; bytes land in call order, which
  // is the order of the steps in the input.
  Script& Op(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  Bytes bytes_;
};

// Layout is a two-byte file length, low byte first, then the file, then the script. The script has
// no length of its own and runs to the end of the input. The file must stay below 65536 bytes, or
// the length no longer tells where the script starts; an 8-byte file starts with 08 00.
Bytes SessionInput(const Bytes& file, const Bytes& script) {
  Bytes input = {static_cast<uint8_t>(file.size()), static_cast<uint8_t>(file.size() >> 8)};
  input.insert(input.end(), file.begin(), file.end());
  input.insert(input.end(), script.begin(), script.end());
  return input;
}

bool Write(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close comes first in the condition so that the file is closed even after a short write.
  // Its result counts too, since buffered bytes may fail to reach the disk only then.
  return std::fclose(f) == 0 && written;
}

}  // namespace

// Exit code 2 means a wrong call, 1 that at least one seed could not be written, 0 that all were.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  // The sessions below hold pointers into this vector, so it must outlive them and must not grow.
  const std::vector<Seed> files = SeedFiles();
  // 120 characters become 240 bytes in a script, still within the one-byte count that Text writes.
  const std::string longText(120, 'L');
  const std::vector<std::pair<const Seed*, Bytes>> sessions = {
      {&files[0], Script()
                      .Text(TagIdTitle, "New")
                      .Commit()
                      .Text(TagIdArtist, "Other")
                      .Close()
                      .Reopen()
                      .Remove(TagIdTitle)
                      .Integer(TagIdTrackNumber, 12)
                      .Close()
                      .Build()},
      {&files[1], Script().Text(TagIdAlbum, longText).Text(TagIdMood, longText).Close().Build()},
      {&files[2],
       Script().Png(16, 9).Commit().ClearCover().Close().GiveBack(TagIdTitle).Close().Build()},
      {&files[3], Script()
                      .Text(TagIdArtist, "C")
                      .Remove(TagIdTitle)
                      .Integer(15, 5)
                      .Close()
                      .Remove(21)
                      .Close()
                      .Build()},
      {&files[4], Script().ClearCover().Close().Jpeg(40, 30).GiveBack(TagIdGenre).Close().Build()},
      {&files[5], Script()
                      .Text(TagIdTitle, "First")
                      .Jpeg(8, 8)
                      .Commit()
                      .Reopen()
                      .GiveBack(10)
                      .Text(TagIdDate, "1999")
                      .Close()
                      .Build()},
      {&files[6], Script().Text(TagIdTitle, "Moved").Integer(16, 128).Close().Build()},
      {&files[0], Script().CoverBytes(PngImage(1, 1)).Text(TagIdCustom, "x").Close().Build()},
  };

  bool ok = true;
  for (const char* target : {"module_load_fuzz", "tag_file_fuzz"}) {
    // The result of mkdir is not looked at: a folder that already exists is fine, and one that
    // cannot be made shows up as failed writes. Only the last level is created, so the corpus
    // folder itself must exist.
    const std::string folder = root + "/" + target;
    ::mkdir(folder.c_str(), 0755);
    // Write stands before ok so that one failure does not short-circuit the writes after it.
    for (const Seed& seed : files) ok = Write(folder + "/" + seed.name, seed.file) && ok;
  }
  const std::string folder = root + "/edit_session_fuzz";
  ::mkdir(folder.c_str(), 0755);
  // The number keeps names apart when two sessions use the same file: the first seed appears as
  // session 0 and again as session 7.
  int index = 0;
  for (const auto& [seed, script] : sessions) {
    std::string name = "session" + std::to_string(index++) + "_" + seed->name;
    // Five is the length of ".flac": session0_comments_no_padding.flac becomes
    // session0_comments_no_padding.
    name.resize(name.size() - 5);  // not a FLAC file: no .flac
    ok = Write(folder + "/" + name, SessionInput(seed->file, script)) && ok;
  }
  // A file libFLAC cannot read: every commit must fail and leave it as it was.
  ok = Write(folder + "/session_unreadable",
             SessionInput(Bytes{'n', 'o', 't', ' ', 'F', 'L', 'A', 'C'},
                          Script().Text(TagIdTitle, "T").Commit().Close().Build())) &&
       ok;
  if (!ok) std::fprintf(stderr, "make_fuzz_seeds: could not write every seed into %s\n", argv[1]);
  return ok ? 0 : 1;
}
