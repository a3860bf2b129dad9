// Image header sniffing over hand-laid PNG, JPEG and GIF headers. Every case is run on a
// heap copy of exactly its own size, so that a read past the end shows under ASan.
#include "cover/image_sniff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order; an empty part adds nothing. The constants and case tables below call
// it while they are being initialised, so each piece has to be defined above whatever uses it.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// `length` must not exceed `bytes.size()`, since the end iterator is formed without a check.
// `Prefix(kPngSignature, 7)` drops just the last signature byte.
Bytes Prefix(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + length);
}

// A buffer of exactly `bytes.size()` bytes; a vector might have spare capacity behind it.
struct ExactCopy {
  // For empty input `new uint8_t[0]` still gives a non-null pointer, one that may not be read.
  explicit ExactCopy(const Bytes& bytes) : data(new uint8_t[bytes.size()]), size(bytes.size()) {
    // An empty vector may return null from `data()`, and `memcpy` must not be given a null pointer
    // even for zero bytes.
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  std::unique_ptr<uint8_t[]> data;
  uint32_t size;
};

// ---- PNG pieces (real chunk layouts with their CRCs) ----

const Bytes kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// IHDR: length 13, "IHDR", width, height, bit depth, colour type, compression, filter,
// interlace, CRC.
const Bytes kIhdrRgb8_640x480 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                 0x00, 0x02, 0x80, 0x00, 0x00, 0x01, 0xE0, 0x08, 0x02,
                                 0x00, 0x00, 0x00, 0xBA, 0xB3, 0x4B, 0xB3};
// Colour type 6 has four channels, so 8 bits each make the expected depth of 32. Width is 0x0280 =
// 640 and height 0x01E0 = 480, both big-endian.
const Bytes kIhdrRgba8_640x480 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                  0x00, 0x02, 0x80, 0x00, 0x00, 0x01, 0xE0, 0x08, 0x06,
                                  0x00, 0x00, 0x00, 0x35, 0xD1, 0xDC, 0xE4};
const Bytes kIhdrGrey16_64x32 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x20, 0x10, 0x00,
                                 0x00, 0x00, 0x00, 0xD7, 0x66, 0xFD, 0x1B};
// Colour type 4 is grey plus alpha, so 8 bits in two channels give 16, the same depth as the one
// 16-bit channel above.
const Bytes kIhdrGreyAlpha8_64x32 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                     0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x20, 0x08, 0x04,
                                     0x00, 0x00, 0x00, 0x08, 0x94, 0xB6, 0x0F};
const Bytes kIhdrGrey1_17x9 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                               0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00,
                               0x00, 0x00, 0x00, 0xFC, 0x93, 0xFA, 0xA1};
const Bytes kIhdrRgb16_2x3 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                              0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x10, 0x02,
                              0x00, 0x00, 0x00, 0x66, 0x18, 0x95, 0x95};
// Palette images (colour type 3) are expected with depth 24, that of a palette entry, and not with
// the 4 index bits stored here. Their colour count comes from a later PLTE chunk, so this header
// alone gives no result.
const Bytes kIhdrPalette4_100x50 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                    0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x32, 0x04, 0x03,
                                    0x00, 0x00, 0x00, 0x58, 0x1B, 0x63, 0x8D};
const Bytes kIhdrPalette8_300x200 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                     0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0xC8, 0x08, 0x03,
                                     0x00, 0x00, 0x00, 0x65, 0x01, 0x2C, 0x67};
// Colour type 5 is not defined by PNG. The expected result is still success with 33 x 44, but with
// depth 0.
const Bytes kIhdrType5_33x44 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x2C, 0x08, 0x05,
                                0x00, 0x00, 0x00, 0xF9, 0xCF, 0x7E, 0x5F};
// Differs from the other headers in both dimensions, so cases that hold two IHDR chunks show by 7
// x 5 which one was used.
const Bytes kIhdrRgb8_7x5 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                             0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x05, 0x08, 0x02,
                             0x00, 0x00, 0x00, 0x06, 0xF8, 0x61, 0x8F};
// The 640 x 480 truecolour header with one byte too many: length 14.
const Bytes kIhdrLength14 = {0x00, 0x00, 0x00, 0x0E, 'I',  'H',  'D',  'R',  0x00,
                             0x00, 0x02, 0x80, 0x00, 0x00, 0x01, 0xE0, 0x08, 0x02,
                             0x00, 0x00, 0x00, 0x00, 0x80, 0xD0, 0xBE, 0xF0};
// The 640 x 480 truecolour header under the lower-case name "ihdr".
const Bytes kLowerCaseIhdr = {0x00, 0x00, 0x00, 0x0D, 'i',  'h',  'd',  'r',  0x00,
                              0x00, 0x02, 0x80, 0x00, 0x00, 0x01, 0xE0, 0x08, 0x02,
                              0x00, 0x00, 0x00, 0xC6, 0x8E, 0x44, 0x72};

// A whole chunk takes its length plus 12 bytes (length field, name, CRC), so this one is 13 bytes
// long. A walk must step that far to reach the next chunk.
const Bytes kSrgb = {0x00, 0x00, 0x00, 0x01, 's', 'R', 'G', 'B', 0x00, 0xAE, 0xCE, 0x1C, 0xE9};
const Bytes kGama = {0x00, 0x00, 0x00, 0x04, 'g',  'A',  'M',  'A',
                     0x00, 0x00, 0xB1, 0x8F, 0x0B, 0xFC, 0x61, 0x05};
// 11 data bytes make 23 in all. Cut to 20 bytes it claims more than is left; whole but last, it
// makes the walk stop exactly at the end of the data.
const Bytes kText = {0x00, 0x00, 0x00, 0x0B, 't', 'E', 'X', 't',  'T',  'i',  't', 'l',
                     'e',  0x00, 'C',  'o',  'v', 'e', 'r', 0x76, 0xD7, 0xE0, 0x8C};
const Bytes kIdat = {0x00, 0x00, 0x00, 0x0C, 'I',  'D',  'A',  'T',  0x78, 0x9C, 0x63, 0x60,
                     0x60, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0xF6, 0x17, 0x38, 0x55};
// Twelve bytes, the smallest possible chunk. `png_length_zero_chunk_then_ihdr` puts it ahead of an
// IHDR to require that a zero length still moves the walk on and that IEND does not end the
// search.
const Bytes kIend = {0x00, 0x00, 0x00, 0x00, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// PLTE chunks of all-black entries: length, "PLTE", the entries, CRC.
const Bytes kPlte48 =
    Cat({{0x00, 0x00, 0x00, 0x30, 'P', 'L', 'T', 'E'}, Bytes(48, 0x00), {0x5A, 0x3F, 0x1C, 0x0B}});
// 50 is not a multiple of 3; the count is rounded down, 50 / 3 = 16, the same as for 48 bytes.
const Bytes kPlte50 =
    Cat({{0x00, 0x00, 0x00, 0x32, 'P', 'L', 'T', 'E'}, Bytes(50, 0x00), {0xB6, 0x2C, 0xCD, 0x44}});
const Bytes kPlte768 =
    Cat({{0x00, 0x00, 0x03, 0x00, 'P', 'L', 'T', 'E'}, Bytes(768, 0x00), {0xB3, 0x30, 0xF4, 0x88}});
// 96 / 3 = 32 entries, so a result of 32 rather than 16 shows that this chunk was counted and an
// earlier `kPlte48` was not.
const Bytes kPlte96 =
    Cat({{0x00, 0x00, 0x00, 0x60, 'P', 'L', 'T', 'E'}, Bytes(96, 0x00), {0xFA, 0x4F, 0xE8, 0x8D}});

// A chunk whose declared length is far beyond the data, then `gap` bytes and a valid IHDR.
// The gap is chosen so that a step of length + 12 wrapped to 32 bits would land on the IHDR
// and report it instead of failing.
Bytes HugeChunk(uint32_t length, size_t gap) {
  const Bytes header = {uint8_t(length >> 24),
                        uint8_t(length >> 16),
                        uint8_t(length >> 8),
                        uint8_t(length),
                        'z',
                        'z',
                        'Z',
                        'z'};
  // 0xFFFFFFFF + 12 wraps to 11, which is the 8 header bytes plus a gap of 3; 0xFFFFFFFC + 12
  // wraps to 8, so that case needs no gap. The IHDR found there is valid, so a wrapped step would
  // show as a success.
  return Cat({kPngSignature, header, Bytes(gap, 0x00), kIhdrRgb8_640x480, kIend});
}

// ---- JPEG pieces ----

const Bytes kSoi = {0xFF, 0xD8};
// APP1 "Exif" with a little-endian TIFF header: length 16.
const Bytes kApp1Exif = {0xFF, 0xE1, 0x00, 0x10, 'E',  'x',  'i',  'f',  0x00,
                         0x00, 'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
// APP0 "JFIF" 1.01, no thumbnail: length 16.
const Bytes kApp0Jfif = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                         0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
// DHT with the standard luminance DC table: length 31.
const Bytes kDht = {0xFF, 0xC4, 0x00, 0x1F, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01,
                    0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
// SOFn: marker, length, precision, height, width, components (id, sampling, table each).
Bytes Sof(uint8_t marker, uint8_t precision, uint16_t height, uint16_t width, uint8_t components) {
  // The length counts its own 2 bytes, precision, height, width and component count (8 in all),
  // then 3 bytes per component, but not the marker. Three components give 17, so the whole segment
  // is 19 bytes.
  const uint16_t length = uint16_t(8 + 3 * components);
  // Height comes before width in a frame header, the reverse of PNG and GIF, and both are
  // big-endian.
  Bytes out = {0xFF,
               marker,
               uint8_t(length >> 8),
               uint8_t(length),
               precision,
               uint8_t(height >> 8),
               uint8_t(height),
               uint8_t(width >> 8),
               uint8_t(width),
               components};
  // Component ids run from 1. `components` has to stay below 255, because the `uint8_t` counter
  // could never exceed 255 and the loop would not end.
  for (uint8_t c = 1; c <= components; ++c) {
    // The first component gets 2x2 sampling and table 0, the rest 1x1 and table 1. With marker
    // 0xC0, precision 8, height 768, width 1024 and three components the result equals
    // `kSof0Colour` byte for byte.
    out.insert(out.end(), {c, uint8_t(c == 1 ? 0x22 : 0x11), uint8_t(c == 1 ? 0 : 1)});
  }
  return out;
}
// SOF0 8-bit 1024 x 768, three components: length 17.
const Bytes kSof0Colour = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x03, 0x00, 0x04, 0x00, 0x03,
                           0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
// SOS for three components, then two bytes of entropy-coded data and EOI.
const Bytes kSosAndEnd = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11,
                          0x03, 0x11, 0x00, 0x3F, 0x00, 0xD2, 0xCF, 0xFF, 0xD9};

// ---- GIF pieces: signature, logical screen width, height, flags, background, aspect ----

const Bytes kGif89a320x240 = {'G',  'I',  'F',  '8',  '9',  'a', 0x40,
                              0x01, 0xF0, 0x00, 0xF7, 0x00, 0x00};
// The size is fixed at 320 x 240 and the length at 14 bytes, so cases differ only in signature and
// flags. `signature` must have at least 6 characters, as exactly 6 are copied.
Bytes Gif(const char* signature, uint8_t flags) {
  Bytes out(signature, signature + 6);
  // Sizes are little-endian: 0x40, 0x01 is 0x0140 = 320. The closing 0x2C is the 14th byte,
  // without which the header is expected to fail.
  out.insert(out.end(), {0x40, 0x01, 0xF0, 0x00, flags, 0x00, 0x00, 0x2C});
  return out;
}

// One input with its expected outcome, of three kinds: `ok` with a MIME type is a header that was
// read, `ok` with an empty type means that no signature matched, and not `ok` means that a
// signature matched but the header gave no full result.
struct SniffCase {
  // Also becomes part of the test's name, so it must be unique in its table and use only letters,
  // digits and underscores.
  const char* name;
  Bytes bytes;
  bool ok;
  const char* mimeType;
  // `depth` is bits per pixel over all channels, 24 for palette PNG and GIF. `colors` is 0 for
  // JPEG and for PNG without a palette type; for GIF it is 2 to the power of n + 1, with n the low
  // three bits of the flags: 0xF3 gives n = 3 and 16 colours, and 0x00 still gives 2.
  uint32_t width, height, depth, colors;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const SniffCase& c) {
  return os << c.name;
}

// The rows fix the rules of each walk. In PNG a PLTE counts only after a palette IHDR, a later
// IHDR replaces a palette one, and a PLTE needs more than 12 bytes left from its start. In JPEG,
// bytes between segments are skipped, while SOS or EOI before a frame header means failure.
// Segment lengths 0 and 1 fail because a length includes its own 2 bytes. A frame header of length
// 8 is accepted without component entries: 8 bits times 1 component gives depth 8.
const SniffCase kSniffCases[] = {
    // No known signature: success with nothing found.
    {"empty", {}, true, "", 0, 0, 0, 0},
    {"bmp", {'B', 'M', 0x36, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36}, true, "", 0, 0, 0, 0},
    {"gif_lower_case", Gif("gif89a", 0xF7), true, "", 0, 0, 0, 0},
    {"gif88a", Gif("GIF88a", 0xF7), true, "", 0, 0, 0, 0},
    {"png_signature_7_bytes", Prefix(kPngSignature, 7), true, "", 0, 0, 0, 0},
    {"single_ff", {0xFF}, true, "", 0, 0, 0, 0},
    {"ff_d9", {0xFF, 0xD9, 0xFF, 0xC0}, true, "", 0, 0, 0, 0},

    // PNG colour types.
    {"png_rgb8_640x480", Cat({kPngSignature, kIhdrRgb8_640x480, kIdat, kIend}), true, "image/png",
     640, 480, 24, 0},
    {"png_rgba8_640x480", Cat({kPngSignature, kIhdrRgba8_640x480, kIdat, kIend}), true, "image/png",
     640, 480, 32, 0},
    {"png_grey16", Cat({kPngSignature, kIhdrGrey16_64x32, kIdat, kIend}), true, "image/png", 64, 32,
     16, 0},
    {"png_grey_alpha8", Cat({kPngSignature, kIhdrGreyAlpha8_64x32, kIdat, kIend}), true,
     "image/png", 64, 32, 16, 0},
    {"png_grey1", Cat({kPngSignature, kIhdrGrey1_17x9, kIend}), true, "image/png", 17, 9, 1, 0},
    {"png_rgb16", Cat({kPngSignature, kIhdrRgb16_2x3, kIend}), true, "image/png", 2, 3, 48, 0},
    {"png_colour_type_5", Cat({kPngSignature, kIhdrType5_33x44, kIend}), true, "image/png", 33, 44,
     0, 0},
    {"png_ihdr_only_18_bytes", Cat({kPngSignature, Prefix(kIhdrRgb8_640x480, 18)}), true,
     "image/png", 640, 480, 24, 0},

    // PNG palettes.
    {"png_palette_plte48", Cat({kPngSignature, kIhdrPalette4_100x50, kPlte48, kIdat, kIend}), true,
     "image/png", 100, 50, 24, 16},
    {"png_palette_plte50", Cat({kPngSignature, kIhdrPalette4_100x50, kPlte50, kIdat, kIend}), true,
     "image/png", 100, 50, 24, 16},
    {"png_palette_plte768",
     Cat({kPngSignature, kIhdrPalette8_300x200, kSrgb, kGama, kPlte768, kIdat, kIend}), true,
     "image/png", 300, 200, 24, 256},
    {"png_palette_plte_header_only",
     Cat({kPngSignature, kIhdrPalette8_300x200, Prefix(kPlte768, 13)}), true, "image/png", 300, 200,
     24, 256},
    {"png_palette_without_plte", Cat({kPngSignature, kIhdrPalette4_100x50, kIdat, kIend}), false,
     "", 0, 0, 0, 0},
    {"png_plte_before_palette_ihdr_skipped",
     Cat({kPngSignature, kPlte48, kIhdrPalette4_100x50, kPlte96, kIend}), true, "image/png", 100,
     50, 24, 32},
    {"png_plte_before_ihdr_only", Cat({kPngSignature, kPlte48, kIhdrPalette4_100x50, kIend}), false,
     "", 0, 0, 0, 0},
    {"png_second_ihdr_after_palette_ihdr",
     Cat({kPngSignature, kIhdrPalette4_100x50, kIhdrRgb8_7x5, kPlte48, kIend}), true, "image/png",
     7, 5, 24, 0},
    {"png_palette_ihdr_24_bytes", Cat({kPngSignature, Prefix(kIhdrPalette4_100x50, 24)}), false, "",
     0, 0, 0, 0},
    {"png_palette_ihdr_whole_then_end", Cat({kPngSignature, kIhdrPalette4_100x50}), false, "", 0, 0,
     0, 0},
    {"png_palette_plte_12_bytes_left",
     Cat({kPngSignature, kIhdrPalette4_100x50, Prefix(kPlte48, 12)}), false, "", 0, 0, 0, 0},

    // PNG chunk walk.
    {"png_chunks_before_ihdr", Cat({kPngSignature, kText, kSrgb, kIhdrRgba8_640x480, kIend}), true,
     "image/png", 640, 480, 32, 0},
    {"png_ihdr_length_14_alone", Cat({kPngSignature, kIhdrLength14, kIdat, kIend}), false, "", 0, 0,
     0, 0},
    {"png_ihdr_length_14_then_ihdr", Cat({kPngSignature, kIhdrLength14, kIhdrRgb8_7x5, kIend}),
     true, "image/png", 7, 5, 24, 0},
    {"png_lower_case_ihdr", Cat({kPngSignature, kLowerCaseIhdr, kIend}), false, "", 0, 0, 0, 0},
    {"png_signature_alone", kPngSignature, false, "", 0, 0, 0, 0},
    {"png_signature_plus_12", Cat({kPngSignature, kIend}), false, "", 0, 0, 0, 0},
    {"png_ihdr_13_bytes", Cat({kPngSignature, Prefix(kIhdrRgb8_640x480, 13)}), false, "", 0, 0, 0,
     0},
    {"png_ihdr_17_bytes", Cat({kPngSignature, Prefix(kIhdrRgb8_640x480, 17)}), false, "", 0, 0, 0,
     0},
    {"png_chunk_longer_than_rest", Cat({kPngSignature, Prefix(kText, 20)}), false, "", 0, 0, 0, 0},
    {"png_chunk_exactly_the_rest", Cat({kPngSignature, kText}), false, "", 0, 0, 0, 0},
    {"png_length_ffffffff", HugeChunk(0xFFFFFFFF, 3), false, "", 0, 0, 0, 0},
    {"png_length_fffffff4", HugeChunk(0xFFFFFFF4, 4), false, "", 0, 0, 0, 0},
    {"png_length_fffffffc", HugeChunk(0xFFFFFFFC, 0), false, "", 0, 0, 0, 0},
    {"png_length_80000000", HugeChunk(0x80000000, 4), false, "", 0, 0, 0, 0},
    {"png_length_zero_chunk_then_ihdr", Cat({kPngSignature, kIend, kIhdrRgb8_7x5}), true,
     "image/png", 7, 5, 24, 0},

    // JPEG.
    {"jpeg_baseline_exif", Cat({kSoi, kApp1Exif, kSof0Colour, kSosAndEnd}), true, "image/jpeg",
     1024, 768, 24, 0},
    {"jpeg_progressive_exif", Cat({kSoi, kApp1Exif, Sof(0xC2, 8, 768, 1024, 3), kSosAndEnd}), true,
     "image/jpeg", 1024, 768, 24, 0},
    {"jpeg_greyscale", Cat({kSoi, kApp0Jfif, Sof(0xC0, 8, 120, 160, 1), kSosAndEnd}), true,
     "image/jpeg", 160, 120, 8, 0},
    {"jpeg_cmyk", Cat({kSoi, Sof(0xC0, 8, 2, 3, 4)}), true, "image/jpeg", 3, 2, 32, 0},
    {"jpeg_12bit_colour", Cat({kSoi, Sof(0xC1, 12, 600, 800, 3)}), true, "image/jpeg", 800, 600, 36,
     0},
    {"jpeg_dht_before_sof", Cat({kSoi, kApp0Jfif, kDht, kSof0Colour, kSosAndEnd}), true,
     "image/jpeg", 1024, 768, 24, 0},
    {"jpeg_big_dimensions", Cat({kSoi, Sof(0xC0, 8, 0xFFFF, 0xFEDC, 3)}), true, "image/jpeg",
     0xFEDC, 0xFFFF, 24, 0},
    {"jpeg_fill_bytes", Cat({kSoi, {0xFF, 0xFF, 0xFF}, kApp1Exif, {0xFF, 0xFF}, kSof0Colour}), true,
     "image/jpeg", 1024, 768, 24, 0},
    {"jpeg_stray_bytes",
     Cat({kSoi, {0x00, 0x12, 0xAB}, kApp1Exif, {0x00, 0xFE, 0x01}, kSof0Colour}), true,
     "image/jpeg", 1024, 768, 24, 0},
    {"jpeg_rst_and_tem_with_lengths",
     Cat({kSoi, {0xFF, 0xD0, 0x00, 0x04, 0xAA, 0xBB}, {0xFF, 0x01, 0x00, 0x02}, kSof0Colour}), true,
     "image/jpeg", 1024, 768, 24, 0},
    {"jpeg_c8_and_cc_skipped",
     Cat({kSoi, {0xFF, 0xC8, 0x00, 0x02}, {0xFF, 0xCC, 0x00, 0x04, 0x00, 0x00}, kSof0Colour}), true,
     "image/jpeg", 1024, 768, 24, 0},
    {"jpeg_frame_length_8",
     Cat({kSoi, {0xFF, 0xC0, 0x00, 0x08, 0x08, 0x00, 0x10, 0x00, 0x20, 0x01}}), true, "image/jpeg",
     32, 16, 8, 0},
    {"jpeg_frame_length_7",
     Cat({kSoi, {0xFF, 0xC0, 0x00, 0x07, 0x08, 0x00, 0x10, 0x00, 0x20, 0x01}}), false, "", 0, 0, 0,
     0},
    {"jpeg_frame_longer_than_data", Cat({kSoi, Prefix(kSof0Colour, 18)}), false, "", 0, 0, 0, 0},
    {"jpeg_sos_first", Cat({kSoi, kSosAndEnd}), false, "", 0, 0, 0, 0},
    {"jpeg_eoi_first", Cat({kSoi, {0xFF, 0xD9}, kSof0Colour}), false, "", 0, 0, 0, 0},
    {"jpeg_sos_after_app1", Cat({kSoi, kApp1Exif, kSosAndEnd, kSof0Colour}), false, "", 0, 0, 0, 0},
    {"jpeg_soi_alone", kSoi, false, "", 0, 0, 0, 0},
    {"jpeg_soi_and_ff", {0xFF, 0xD8, 0xFF}, false, "", 0, 0, 0, 0},
    {"jpeg_soi_and_fill_only", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF}, false, "", 0, 0, 0, 0},
    {"jpeg_stray_bytes_only", {0xFF, 0xD8, 0x00, 0x01, 0x02}, false, "", 0, 0, 0, 0},
    {"jpeg_marker_without_length", {0xFF, 0xD8, 0xFF, 0xE1}, false, "", 0, 0, 0, 0},
    {"jpeg_marker_with_one_length_byte", {0xFF, 0xD8, 0xFF, 0xE1, 0x00}, false, "", 0, 0, 0, 0},
    {"jpeg_segment_longer_than_data", Cat({kSoi, {0xFF, 0xE1, 0x10, 0x00}, Bytes(64, 0x00)}), false,
     "", 0, 0, 0, 0},
    {"jpeg_segment_length_0", Cat({kSoi, {0xFF, 0xE1, 0x00, 0x00}, kSof0Colour}), false, "", 0, 0,
     0, 0},
    {"jpeg_segment_length_1", Cat({kSoi, {0xFF, 0xE1, 0x00, 0x01}, kSof0Colour}), false, "", 0, 0,
     0, 0},
    {"jpeg_segment_length_ffff", Cat({kSoi, {0xFF, 0xE1, 0xFF, 0xFF}, kSof0Colour}), false, "", 0,
     0, 0, 0},

    // GIF.
    {"gif89a_13_bytes", kGif89a320x240, false, "", 0, 0, 0, 0},
    {"gif89a_14_bytes", Cat({kGif89a320x240, {0x2C}}), true, "image/gif", 320, 240, 24, 256},
    {"gif87a", Gif("GIF87a", 0xF7), true, "image/gif", 320, 240, 24, 256},
    {"gif_flags_00", Gif("GIF89a", 0x00), true, "image/gif", 320, 240, 24, 2},
    {"gif_flags_80", Gif("GIF89a", 0x80), true, "image/gif", 320, 240, 24, 2},
    {"gif_flags_f3", Gif("GIF89a", 0xF3), true, "image/gif", 320, 240, 24, 16},
    {"gif_width_high_byte",
     {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x40, 0x02, 0x80, 0x81, 0x00, 0x00, 0x3B},
     true,
     "image/gif",
     0x4001,
     0x8002,
     24,
     4},
    {"gif87a_5_bytes", {'G', 'I', 'F', '8', '7'}, true, "", 0, 0, 0, 0},
};

// The MIME type and the four numbers that a table case names.
template <typename Case>
void ExpectInfo(const ImageInfo& info, const Case& c) {
  // Works for both case structs, which share these five member names. The checks do not stop at
  // the first mismatch, so one run shows every wrong field.
  EXPECT_EQ(c.mimeType, info.mimeType);
  EXPECT_EQ(c.width, info.width);
  EXPECT_EQ(c.height, info.height);
  EXPECT_EQ(c.depth, info.depth);
  EXPECT_EQ(c.colors, info.colors);
}

class SniffImageTest : public testing::TestWithParam<SniffCase> {};

TEST_P(SniffImageTest, GivesHeaderValues) {
  const SniffCase& c = GetParam();
  ExactCopy copy(c.bytes);
  ImageInfo info;
  // Filled with values that no case expects, so a field that `SniffImage` leaves untouched on
  // success shows up. The rows without a known signature depend on this: they expect the fields to
  // be emptied, not just left alone.
  info.mimeType = "stale";
  info.width = info.height = info.depth = info.colors = 77;
  const bool ok = SniffImage(copy.data.get(), copy.size, info);
  ASSERT_EQ(c.ok, ok);
  // What a failed call leaves in `info` is not compared, so the empty type and zeros in failing
  // rows go unchecked.
  if (!ok) return;
  ExpectInfo(info, c);
}

INSTANTIATE_TEST_SUITE_P(Cases, SniffImageTest, testing::ValuesIn(kSniffCases),
                         [](const testing::TestParamInfo<SniffCase>& info) {
                           return std::string(info.param.name);
                         });

// The "empty" row passes a non-null pointer from `ExactCopy`, so a null pointer needs its own
// test.
TEST(SniffImage, NullDataWithoutCountIsNoImage) {
  ImageInfo info;
  ASSERT_TRUE(SniffImage(nullptr, 0, info));
  EXPECT_EQ("", info.mimeType);
  EXPECT_EQ(0u, info.width);
}

// Each frame-header code ends the search with its values; DHT, JPG and DAC are skipped by
// their lengths, so a following SOF0 gives the values instead.
TEST(ReadJpegInfo, EveryMarkerFromC0ToCf) {
  for (int code = 0xC0; code <= 0xCF; ++code) {
    SCOPED_TRACE(testing::Message() << "marker 0x" << std::hex << code);
    const bool frame = code != 0xC4 && code != 0xC8 && code != 0xCC;
    // A length of 8 holds the fixed part without component entries: precision 12, height 5, width
    // 6, 3 components. As a frame it yields depth 12 * 3 = 36; as a skipped segment it takes 2 + 8
    // = 10 bytes, which brings the search to the SOF0 behind it.
    const Bytes segment = {0xFF, uint8_t(code), 0x00, 0x08, 0x0C, 0x00, 0x05, 0x00, 0x06, 0x03};
    // Differs from the first segment in width, height and depth, so each of the three checks tells
    // which segment was read.
    const Bytes bytes = Cat({kSoi, segment, Sof(0xC0, 8, 70, 90, 1)});
    ExactCopy copy(bytes);
    ImageInfo info;
    ASSERT_TRUE(ReadJpegInfo(copy.data.get(), copy.size, info));
    EXPECT_EQ(frame ? 6u : 90u, info.width);
    EXPECT_EQ(frame ? 5u : 70u, info.height);
    EXPECT_EQ(frame ? 36u : 8u, info.depth);
  }
}

// Readers check their own signature, so none accepts another format's bytes.
TEST(ImageReaders, RejectOtherSignatures) {
  const Bytes png = Cat({kPngSignature, kIhdrRgb8_640x480, kIend});
  const Bytes jpeg = Cat({kSoi, kSof0Colour});
  const Bytes gif = Gif("GIF89a", 0xF7);
  struct Row {
    const char* name;
    bool (*reader)(const uint8_t*, uint32_t, ImageInfo&);
    const Bytes* bytes;
    bool ok;
  } rows[] = {
      {"png_reader_on_png", ReadPngInfo, &png, true},
      {"png_reader_on_jpeg", ReadPngInfo, &jpeg, false},
      {"png_reader_on_gif", ReadPngInfo, &gif, false},
      {"jpeg_reader_on_jpeg", ReadJpegInfo, &jpeg, true},
      {"jpeg_reader_on_png", ReadJpegInfo, &png, false},
      {"jpeg_reader_on_gif", ReadJpegInfo, &gif, false},
      {"gif_reader_on_gif", ReadGifInfo, &gif, true},
      {"gif_reader_on_png", ReadGifInfo, &png, false},
      {"gif_reader_on_jpeg", ReadGifInfo, &jpeg, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExactCopy copy(*row.bytes);
    ImageInfo info;
    // A foreign signature is a failure here, whereas `SniffImage` reports success with an empty
    // type when nothing matches.
    EXPECT_EQ(row.ok, row.reader(copy.data.get(), copy.size, info));
    EXPECT_EQ("", info.mimeType) << "readers leave the MIME type to the sniff";
  }
}

// Every prefix of a good header: shorter than the signature it is no image, from the
// signature up to the last byte the reader needs it fails, and from there on it gives the
// full result.
struct TruncationCase {
  const char* name;
  Bytes bytes;
  size_t signatureLength;
  // The shortest prefix that succeeds; one byte less must fail. It is smaller than `bytes.size()`
  // in each row, so the loop also covers prefixes longer than needed.
  size_t needed;
  const char* mimeType;
  uint32_t width, height, depth, colors;
};

std::ostream& operator<<(std::ostream& os, const TruncationCase& c) {
  return os << c.name;
}

// The sums follow the walk: for the palette PNG, 8 signature bytes, a 25-byte IHDR and 13 bytes of
// PLTE make 46, while the plain PNG is complete at 8 + 18 = 26, before its IHDR ends. The JPEG
// needs 2 + 18 + 19 = 39.
const TruncationCase kTruncationCases[] = {
    // Non-palette IHDR: the colour type is its 18th byte.
    {"png_rgb8", Cat({kPngSignature, kIhdrRgb8_640x480, kIdat, kIend}), 8, 8 + 18, "image/png", 640,
     480, 24, 0},
    // Palette: the whole IHDR plus a PLTE chunk header with more than 12 bytes.
    {"png_palette", Cat({kPngSignature, kIhdrPalette4_100x50, kPlte48, kIend}), 8, 8 + 25 + 13,
     "image/png", 100, 50, 24, 16},
    // SOI, APP1 (18 bytes) and the whole 19-byte frame header.
    {"jpeg_exif", Cat({kSoi, kApp1Exif, kSof0Colour, kSosAndEnd}), 2, 2 + 18 + 19, "image/jpeg",
     1024, 768, 24, 0},
    {"gif89a", Cat({kGif89a320x240, {0x2C, 0x00, 0x00}}), 6, 14, "image/gif", 320, 240, 24, 256},
};

class SniffTruncationTest : public testing::TestWithParam<TruncationCase> {};

TEST_P(SniffTruncationTest, EveryPrefix) {
  const TruncationCase& c = GetParam();
  for (size_t length = 0; length <= c.bytes.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "first " << length << " bytes");
    // Rebuilt for each length so that the block ends right after the prefix; passing a smaller
    // size over the whole buffer would hide a read past it.
    ExactCopy copy(Prefix(c.bytes, length));
    ImageInfo info;
    const bool ok = SniffImage(copy.data.get(), copy.size, info);
    if (length < c.signatureLength) {
      ASSERT_TRUE(ok);
      EXPECT_EQ("", info.mimeType);
    } else if (length < c.needed) {
      // Once the signature matches, the format is settled and a short header is an error, not an
      // unknown file.
      EXPECT_FALSE(ok);
    } else {
      ASSERT_TRUE(ok);
      ExpectInfo(info, c);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SniffTruncationTest, testing::ValuesIn(kTruncationCases),
                         [](const testing::TestParamInfo<TruncationCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
