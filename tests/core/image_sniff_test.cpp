// Image header sniffing over hand-laid PNG, JPEG, GIF, WebP and AVIF headers, and a few whole
// files from the WebP and AVIF reference encoders. Every case is run on a heap copy of exactly
// its own size, so that a read past the end shows under ASan.
#include "core/image_sniff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order by copying them; an empty part adds nothing, and a braced list of bytes
// can stand beside a named piece. Many constants below are built with it while the program starts.
// Such constants are initialised in the order they stand in the file, so a piece has to be defined
// above whatever is built from it.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The length must not exceed the size of bytes: the end iterator is moved without a check, and
// moving it past the end is undefined.
Bytes Prefix(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + length);
}

// A buffer of exactly `bytes.size()` bytes; a vector might have spare capacity behind it.
struct ExactCopy {
  // An empty input still gets a pointer that is not null, to an array of no bytes, which may be
  // passed on but not read. The copy is skipped then, because an empty vector may return a null
  // data pointer, which memcpy does not accept even for a count of 0.
  explicit ExactCopy(const Bytes& bytes) : data(new uint8_t[bytes.size()]), size(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  // Owned here and freed at the end of the scope, so the pointer handed to a reader is good only
  // while the copy lives. The array comes from its own allocation, which lets ASan notice a read
  // of the first byte behind it.
  std::unique_ptr<uint8_t[]> data;
  // Narrowed to 32 bits because that is the type in which the readers take their count.
  uint32_t size;
};

// ---- PNG pieces (real chunk layouts with their CRCs) ----

const Bytes kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// IHDR: length 13, "IHDR", width, height, bit depth, colour type, compression, filter,
// interlace, CRC.
const Bytes kIhdrRgb8_640x480 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                 0x00, 0x02, 0x80, 0x00, 0x00, 0x01, 0xE0, 0x08, 0x02,
                                 0x00, 0x00, 0x00, 0xBA, 0xB3, 0x4B, 0xB3};
// Colour type 6 has four channels, so 8 bits each give the expected depth of 32. The size bytes
// are big-endian: 0x0280 is 640 and 0x01E0 is 480.
const Bytes kIhdrRgba8_640x480 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                  0x00, 0x02, 0x80, 0x00, 0x00, 0x01, 0xE0, 0x08, 0x06,
                                  0x00, 0x00, 0x00, 0x35, 0xD1, 0xDC, 0xE4};
// Colour type 0 has one channel, so the depth of 16 is the bit depth itself.
const Bytes kIhdrGrey16_64x32 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x20, 0x10, 0x00,
                                 0x00, 0x00, 0x00, 0xD7, 0x66, 0xFD, 0x1B};
// Colour type 4 is grey with alpha: two channels of 8 bits give 16, the same total as the 16-bit
// grey header above by another route.
const Bytes kIhdrGreyAlpha8_64x32 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                     0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x20, 0x08, 0x04,
                                     0x00, 0x00, 0x00, 0x08, 0x94, 0xB6, 0x0F};
// One channel of 1 bit expects a depth of 1, so the total is held in bits per pixel and not
// rounded up to a byte. The width of 17 is no multiple of 8 either.
const Bytes kIhdrGrey1_17x9 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                               0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00,
                               0x00, 0x00, 0x00, 0xFC, 0x93, 0xFA, 0xA1};
// Three channels of 16 bits give 48, which tells multiplying by the stored bit depth from assuming
// 8 bits a channel.
const Bytes kIhdrRgb16_2x3 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                              0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x10, 0x02,
                              0x00, 0x00, 0x00, 0x66, 0x18, 0x95, 0x95};
// Colour type 3 stores palette indices. The cases expect a depth of 24, that of an RGB palette
// entry, and not the 4 bits of an index; the colour count comes from the PLTE chunk, so this
// header alone is not enough for a result.
const Bytes kIhdrPalette4_100x50 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                    0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x32, 0x04, 0x03,
                                    0x00, 0x00, 0x00, 0x58, 0x1B, 0x63, 0x8D};
// The width is 0x012C, 300, so a reader that took only the lowest byte would report 44.
const Bytes kIhdrPalette8_300x200 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                     0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0xC8, 0x08, 0x03,
                                     0x00, 0x00, 0x00, 0x65, 0x01, 0x2C, 0x67};
// PNG defines no colour type 5. The case expects success with the 33 x 44 size and a depth of 0,
// so an unknown type costs the depth and not the whole result.
const Bytes kIhdrType5_33x44 = {0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00,
                                0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x2C, 0x08, 0x05,
                                0x00, 0x00, 0x00, 0xF9, 0xCF, 0x7E, 0x5F};
// A size of its own shows which IHDR a result came from. Behind a palette header, 7 x 5 with 24
// bits and no colours is expected: the later IHDR replaces the earlier one and ends the wait for a
// palette.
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

// Ancillary chunks such as this one have to be stepped over by length + 12: the length field, the
// name and the CRC take 4 bytes each. Here that is 1 + 12 = 13 bytes.
const Bytes kSrgb = {0x00, 0x00, 0x00, 0x01, 's', 'R', 'G', 'B', 0x00, 0xAE, 0xCE, 0x1C, 0xE9};
// Stands between the IHDR and the PLTE in one palette case, so the search for the palette has to
// go on past chunks that are not wanted.
const Bytes kGama = {0x00, 0x00, 0x00, 0x04, 'g',  'A',  'M',  'A',
                     0x00, 0x00, 0xB1, 0x8F, 0x0B, 0xFC, 0x61, 0x05};
// 11 data bytes and 23 in all. Cut to 20 bytes it claims more than is left; whole and last in the
// data it ends exactly at the end. Both cases expect failure, since no IHDR has been seen by then.
const Bytes kText = {0x00, 0x00, 0x00, 0x0B, 't', 'E', 'X', 't',  'T',  'i',  't', 'l',
                     'e',  0x00, 'C',  'o',  'v', 'e', 'r', 0x76, 0xD7, 0xE0, 0x8C};
// Image data does not stand in for a missing palette: a palette header followed by IDAT and IEND
// alone expects failure.
const Bytes kIdat = {0x00, 0x00, 0x00, 0x0C, 'I',  'D',  'A',  'T',  0x78, 0x9C, 0x63, 0x60,
                     0x60, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0xF6, 0x17, 0x38, 0x55};
// The smallest possible chunk, 12 bytes with no data. Placed before an IHDR it must be stepped
// over like the others: the walk is expected to go on behind it and find the 7 x 5 header.
const Bytes kIend = {0x00, 0x00, 0x00, 0x00, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// PLTE chunks of all-black entries: length, "PLTE", the entries, CRC.
const Bytes kPlte48 =
    Cat({{0x00, 0x00, 0x00, 0x30, 'P', 'L', 'T', 'E'}, Bytes(48, 0x00), {0x5A, 0x3F, 0x1C, 0x0B}});
// 50 is no multiple of the 3 bytes in an entry. The expected count is 50 / 3 rounded down, 16, the
// same as for the 48-byte palette.
const Bytes kPlte50 =
    Cat({{0x00, 0x00, 0x00, 0x32, 'P', 'L', 'T', 'E'}, Bytes(50, 0x00), {0xB6, 0x2C, 0xCD, 0x44}});
// 0x0300 is 768 bytes, 256 entries of 3. One case keeps just 13 bytes of this chunk and still
// expects 256, so the count comes from the length field and not from entries that are present.
const Bytes kPlte768 =
    Cat({{0x00, 0x00, 0x03, 0x00, 'P', 'L', 'T', 'E'}, Bytes(768, 0x00), {0xB3, 0x30, 0xF4, 0x88}});
// 96 / 3 is 32 entries, against 16 in the 48-byte palette. With one of them before the IHDR and
// this one behind it, an expected count of 32 shows that the earlier palette was passed over.
const Bytes kPlte96 =
    Cat({{0x00, 0x00, 0x00, 0x60, 'P', 'L', 'T', 'E'}, Bytes(96, 0x00), {0xFA, 0x4F, 0xE8, 0x8D}});

// A chunk whose declared length is far beyond the data, then `gap` bytes and a valid IHDR.
// The gap is chosen so that a step of length + 12 wrapped to 32 bits would land on the IHDR
// and report it instead of failing.
Bytes HugeChunk(uint32_t length, size_t gap) {
  // PNG lengths are big-endian, so the highest byte goes first. The name is one that the cases
  // expect to be skipped as unknown.
  const Bytes header = {uint8_t(length >> 24),
                        uint8_t(length >> 16),
                        uint8_t(length >> 8),
                        uint8_t(length),
                        'z',
                        'z',
                        'Z',
                        'z'};
  // The IHDR lies 8 + gap bytes after the start of the huge chunk. For 0xFFFFFFFF and a gap of 3,
  // length + 12 wraps to 11 = 8 + 3; for 0xFFFFFFFC and no gap it wraps to 8. For 0xFFFFFFF4 the
  // step wraps to 0, which would leave a walk on the same chunk for good.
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
  // The length counts its own two bytes but not the two of the marker: 2 for the length, 6 for the
  // precision, sizes and component count, and 3 for each component. Three components give 17, or
  // 0x11, and a segment of 19 bytes.
  const uint16_t length = uint16_t(8 + 3 * components);
  // JPEG puts the height before the width, and the parameters follow that order, while the case
  // table names the width first: Sof(0xC0, 8, 120, 160, 1) is expected as 160 x 120.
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
  // Identifiers count from 1. The first component gets 2 x 2 sampling and table 0, the others 1 x
  // 1 and table 1, which for three components gives the same bytes as the fixed colour header. The
  // expected depth is precision times component count, such as 12 x 3 = 36.
  for (uint8_t c = 1; c <= components; ++c) {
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
// Gives 14 bytes: the 13 of the header and logical screen, then 0x2C, which opens an image. The
// fourteenth is needed, as the case with only 13 bytes expects failure.
Bytes Gif(const char* signature, uint8_t flags) {
  // Copies six characters whatever the string holds, so the signature must have at least that
  // many.
  Bytes out(signature, signature + 6);
  // The size is little-endian: 0x40 0x01 is 320. The low three bits n of the flags give 2^(n + 1)
  // colours, so 0xF7 gives 256 and 0xF3 gives 16. Flags 0x00 still expect 2 colours, so the count
  // does not depend on the top bit that announces a colour table.
  out.insert(out.end(), {0x40, 0x01, 0xF0, 0x00, flags, 0x00, 0x00, 0x2C});
  return out;
}

// ---- WebP pieces: the RIFF header and a first chunk of each kind ----

Bytes Le32(uint32_t v) {
  // RIFF numbers are little-endian, unlike those of PNG, JPEG and AVIF. Each cast keeps the lowest
  // byte of what is left after the shift.
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Takes exactly four characters and leaves the terminator out. The blank in "VP8 " belongs to the
// code; without it the terminating NUL would be copied as the fourth byte.
Bytes FourCc(const char* code) {
  return Bytes(code, code + 4);
}

// "RIFF", the size of what follows it, "WEBP", the chunks.
Bytes Riff(const Bytes& chunks) {
  // The size counts "WEBP" and the chunks but not the 8 bytes before it. The lossy file from cwebp
  // shows the same rule: 52 bytes in all, with 0x2C = 44 in the field.
  return Cat({FourCc("RIFF"), Le32(uint32_t(4 + chunks.size())), FourCc("WEBP"), chunks});
}

// A chunk whose size field says `declared`, whatever it holds.
Bytes ChunkClaiming(const char* code, uint32_t declared, const Bytes& data) {
  // No pad byte is added, so the caller controls every byte after the size field. That allows a
  // size smaller than the data, such as 9 claimed over a 14-byte VP8 frame.
  return Cat({FourCc(code), Le32(declared), data});
}

// A chunk with its true size and, after an odd size, the pad byte.
Bytes Chunk(const char* code, const Bytes& data) {
  Bytes out = ChunkClaiming(code, uint32_t(data.size()), data);
  // RIFF chunks start at even offsets, and the pad byte is not counted in the size field: 5 data
  // bytes give a size of 5 and 14 bytes in all.
  if (data.size() % 2 != 0) out.push_back(0x00);
  return out;
}

// VP8 key frame: frame tag (bit 0 clear: key frame; shown; first partition of 16 bytes), start
// code, width and height fields (14 bits of size, 2 of scale), a few partition bytes.
Bytes Vp8(uint16_t widthField, uint16_t heightField, uint8_t tag0 = 0x10) {
  // The tag, start code and two size fields make up the first 10 bytes. A chunk claiming 10 is
  // expected to be enough and one claiming 9 to fail, although the bytes are there. A first byte
  // of 0x11 sets bit 0 and makes an interframe, which is refused. The size is the low 14 bits of
  // its field, so 0xC000 | 300 is expected as 300.
  return {tag0,
          0x02,
          0x00,
          0x9D,
          0x01,
          0x2A,
          uint8_t(widthField),
          uint8_t(widthField >> 8),
          uint8_t(heightField),
          uint8_t(heightField >> 8),
          0x02,
          0xC0,
          0x4C,
          0x25};
}

// VP8L: signature 2F, then width - 1 and height - 1 (14 bits each), the alpha hint and the
// 3-bit version in one little-endian 32-bit number, then a byte of the bit stream.
Bytes Vp8l(uint32_t width, uint32_t height, bool alpha, uint32_t version = 0) {
  // 400 x 300 with alpha gives 399 | (299 << 14) | (1 << 28) = 0x104AC18F. Width and height must
  // lie in 1 to 16384: 16384 - 1 fills the 14 bits exactly, while 0 would wrap and set the bits of
  // the other fields too. A version other than 0 is expected to be refused.
  const uint32_t bits =
      (width - 1) | ((height - 1) << 14) | (uint32_t(alpha) << 28) | (version << 29);
  // 6 bytes: the signature, the packed number and one byte of stream. The first 5 carry all the
  // fields, so a chunk claiming 4 has to fail.
  return Cat({{0x2F}, Le32(bits), {0x07}});
}

// VP8X: flags (10 alpha, 20 ICC, 08 EXIF, 04 XMP, 02 animation), 3 reserved bytes, canvas
// width - 1 and height - 1 in 24 bits each.
Bytes Vp8x(uint8_t flags, uint32_t width, uint32_t height) {
  // Sizes are stored less one, so 1 << 24 becomes 0xFFFFFF, the most that 24 bits hold, and 1000
  // is written as E7 03 00. The canvas size is the expected result even where the frame behind it
  // has another: 7 x 5 with a 640 x 480 frame gives 7 x 5.
  const uint32_t w = width - 1;
  const uint32_t h = height - 1;
  // Of the flags the expected depth follows the alpha bit alone: 0x10 gives 32, while 0x28, ICC
  // and EXIF, stays at 24.
  return {flags,
          0x00,
          0x00,
          0x00,
          uint8_t(w),
          uint8_t(w >> 8),
          uint8_t(w >> 16),
          uint8_t(h),
          uint8_t(h >> 8),
          uint8_t(h >> 16)};
}

// An alpha chunk is valid after a VP8X chunk, but as the first chunk it gives failure: the search
// does not go on to the VP8 frame behind it.
const Bytes kAlph = Chunk("ALPH", {0x00, 0x00, 0x32, 0x64});

// ---- AVIF pieces: ISO-BMFF boxes, big-endian ----

Bytes Be16(uint32_t v) {
  // Keeps the low 16 bits and drops the rest without notice, so item ids above 0xFFFF need the
  // 32-bit versions of the boxes below.
  return {uint8_t(v >> 8), uint8_t(v)};
}

// The most significant byte comes first, the reverse of Le32; swapping the two would turn a box
// size of 8 into 0x08000000.
Bytes Be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Two 32-bit halves with the high one first, as the 64-bit box sizes are stored.
Bytes Be64(uint64_t v) {
  return Cat({Be32(uint32_t(v >> 32)), Be32(uint32_t(v))});
}

// A box whose 32-bit size field says `declared` (0: to the end; 1: a 64-bit size follows).
Bytes BoxClaiming(uint32_t declared, const char* type, const Bytes& body) {
  // The size is written as given and not held against the body, so that a case can overrun its
  // parent or stop short. A claim of 4 is less than the 8 bytes of the header itself; before the
  // meta box it is expected to fail instead of being stepped over.
  return Cat({Be32(declared), FourCc(type), body});
}

Bytes Box(const char* type, const Bytes& body) {
  // A box size counts its own 8 header bytes, where a RIFF chunk size counts the data alone: a box
  // without a body has size 8, not 0.
  return BoxClaiming(uint32_t(8 + body.size()), type, body);
}

// Size field 1 and the 64-bit size `declared` after the type.
Bytes LargeBoxClaiming(uint64_t declared, const char* type, const Bytes& body) {
  // The header grows to 16 bytes here, so a declared size below 16 cannot be right and the case
  // with 15 expects failure. The case with 0x100000010 cut to 32 bits would read as 16, a valid
  // empty box, and the walk would go on to the good meta box behind it.
  return Cat({Be32(1), FourCc(type), Be64(declared), body});
}

Bytes LargeBox(const char* type, const Bytes& body) {
  // The 16 counts the size field that holds 1, the type and the 64-bit size.
  return LargeBoxClaiming(16 + body.size(), type, body);
}

// One byte of version and 24 bits of flags come before the body. Kept apart from FullBox so that
// the same content can also go into a box with a 64-bit size or with size 0.
Bytes FullBoxBody(uint8_t version, uint32_t flags, const Bytes& body) {
  return Cat({{version, uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)}, body});
}

// The version and flags count as body, so an empty full box has size 12.
Bytes FullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& body) {
  return Box(type, FullBoxBody(version, flags, body));
}

// Major brand, minor version 0, compatible brands.
Bytes Ftyp(const char* major, std::initializer_list<const char*> compatible) {
  // The minor version sits between the major brand and the compatible ones and is not a brand:
  // "avif" in that place is expected to leave the file unrecognised.
  Bytes body = Cat({FourCc(major), Be32(0)});
  // An empty list is allowed and gives a box of 16 bytes. In the case with "mif1" alone, "avif"
  // stands right behind such a box and must not be taken for one of its brands.
  for (const char* brand : compatible) body = Cat({body, FourCc(brand)});
  return Box("ftyp", body);
}

// 28 bytes. The type ends at byte 8 and the major brand at byte 12, so 12 bytes show the signature
// and a prefix of 11 is still expected to be no image. The box itself is incomplete then, so from
// 12 bytes on the answer is a failure until all that is needed is there.
const Bytes kAvifFtyp = Ftyp("avif", {"avif", "mif1", "miaf"});
// After the handler type come 12 reserved bytes and an empty name, which is its terminating zero:
// 13 bytes in all. It stands first in the meta box, so a reader has to step over it to reach the
// pitm box.
const Bytes kHdlr = FullBox("hdlr", 0, 0, Cat({Be32(0), FourCc("pict"), Bytes(13, 0x00)}));
// 14 bytes with the header. As the last box it is left out when the bytes a reader needs are
// counted: a file cut one byte short within it still expects the full result.
const Bytes kMdat = Box("mdat", {0x12, 0x00, 0x0A, 0x08, 0x38, 0x08});
// Carries bit depth information of its own, but where the item has ispe and av1C without pixi the
// expected depth is 0, so the depth is not derived from here.
const Bytes kAv1c = Box("av1C", {0x81, 0x20, 0x00, 0x00});

// Version 0: a 16-bit item id; version 1: 32 bits.
Bytes Pitm(uint32_t item, uint8_t version = 0) {
  // Item 0x10001 can be named by version 1 only. Its low 16 bits are 1, so held against 16-bit
  // associations of item 1 it would match if the id were cut; that case expects failure.
  return FullBox("pitm", version, 0, version == 0 ? Be16(item) : Be32(item));
}

// A version other than 0 makes a property of unknown layout, which is expected to be ignored: with
// no other ispe for the item there is no size, and the read fails.
Bytes Ispe(uint32_t width, uint32_t height, uint8_t version = 0) {
  return FullBox("ispe", version, 0, Cat({Be32(width), Be32(height)}));
}

// Channel count, then the bits of each channel.
Bytes Pixi(std::initializer_list<uint8_t> bits, uint8_t version = 0) {
  // The expected depth is the sum over the channels, so 8 8 8 gives 24 and 12 12 12 12 gives 48.
  // With version 1 the box is ignored and the depth stays 0, while the size still counts: depth is
  // optional where size is not.
  return FullBox("pixi", version, 0, Cat({{uint8_t(bits.size())}, Bytes(bits)}));
}

// An item and its property associations as stored: the index with the essential bit on top.
struct IpmaEntry {
  // Written in 16 or 32 bits, depending on the version given to Ipma.
  uint32_t item;
  // Indices count the boxes in ipco from 1, and 0 stands for no property. The essential bit is
  // 0x80 in the one-byte form and 0x8000 in the two-byte form, so the value has to suit the flag
  // given to Ipma: 0x83 is index 3, marked essential.
  std::vector<uint16_t> associations;
};

// Version 0: 16-bit item ids, 1: 32-bit; flag 1: 15-bit indices in 2 bytes, else 7 in 1.
// `entryCount` overrides the count field.
Bytes Ipma(uint8_t version, uint32_t flags, const std::vector<IpmaEntry>& entries,
           int64_t entryCount = -1) {
  // A negative count means the true one. An overriding count may claim entries that are absent:
  // 1000 with the wanted item first still expects success, as its entry is found before the others
  // are missed; 2 with another item first expects failure.
  Bytes body = Be32(entryCount < 0 ? uint32_t(entries.size()) : uint32_t(entryCount));
  for (const IpmaEntry& entry : entries) {
    // The count of associations is one byte, so an entry can hold at most 255 of them.
    body = Cat({body,
                version == 0 ? Be16(entry.item) : Be32(entry.item),
                {uint8_t(entry.associations.size())}});
    // The narrow form keeps the low byte alone. An index over 127 needs flag 1: 301 is 0x12D and
    // would be cut to 0x2D, index 45.
    for (uint16_t a : entry.associations) {
      body = Cat({body, (flags & 1) != 0 ? Be16(a) : Bytes{uint8_t(a)}});
    }
  }
  return FullBox("ipma", version, flags, body);
}

// The meta box is a full box, so its children start 12 bytes in and not 8. A plain meta box with
// only 3 bytes of body has no room for version and flags, and that case expects failure.
Bytes Meta(std::initializer_list<Bytes> children) {
  return FullBox("meta", 0, 0, Cat(children));
}

// The associations follow the properties as a sibling of ipco. The second argument may hold
// several ipma boxes joined together: one case puts item 2 in the first and the primary item 1 in
// the second, and expects both to be searched.
Bytes Iprp(const Bytes& ipcoChildren, const Bytes& ipma) {
  return Box("iprp", Cat({Box("ipco", ipcoChildren), ipma}));
}

// The usual file: ftyp "avif", meta (hdlr, pitm, iprp) and a small mdat.
Bytes Avif(const Bytes& ipcoChildren, const Bytes& ipma, const Bytes& pitm = Pitm(1)) {
  // Leaving pitm out makes item 1 the primary one, whose associations decide the result. The boxes
  // stand in the order ftyp, meta, mdat, and the cases that cut the file by the size of the last
  // box rely on that.
  return Cat({kAvifFtyp, Meta({kHdlr, pitm, Iprp(ipcoChildren, ipma)}), kMdat});
}

// Item 1 with ispe 640 x 480 (property 1), pixi 8 8 8 (2) and av1C (3).
const Bytes kAvifProperties = Cat({Ispe(640, 480), Pixi({8, 8, 8}), kAv1c});
// Associates item 1 with all three properties; 0x83 marks av1C as essential, and the bit has to be
// masked off before the index is used.
const Bytes kAvifIpma = Ipma(0, 0, {{1, {1, 2, 0x83}}});
// The good file that the truncation and signature tests start from: 640 x 480 from the ispe, and 8
// + 8 + 8 = 24 bits from the pixi.
const Bytes kAvif640x480 = Avif(kAvifProperties, kAvifIpma);

// `count` free boxes, to push the properties after them to high indices.
Bytes Filler(size_t count) {
  // Each free box takes up one index in ipco although it describes nothing. After 300 of them the
  // next property is number 301, out of reach of a one-byte index; after 100 it is 101, and 0x80 |
  // 101 would read as 229 if the essential bit were kept.
  Bytes out;
  for (size_t i = 0; i < count; ++i) out = Cat({out, Box("free", {})});
  return out;
}

// ---- Whole files from the reference encoders (cwebp 1.2.4, avifenc 0.11.1) ----

// cwebp -q 50 of a 5 x 3 RGB picture: a VP8 chunk alone, 52 bytes.
const Bytes kCwebpLossy = {0x52, 0x49, 0x46, 0x46, 0x2C, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42,
                           0x50, 0x56, 0x50, 0x38, 0x20, 0x20, 0x00, 0x00, 0x00, 0xB0, 0x01,
                           0x00, 0x9D, 0x01, 0x2A, 0x05, 0x00, 0x03, 0x00, 0x02, 0xC0, 0x4C,
                           0x25, 0xA4, 0x00, 0x02, 0xAC, 0xC3, 0xAE, 0x9A, 0x00, 0x00, 0xFE,
                           0xED, 0x2E, 0x1C, 0x54, 0x96, 0x00, 0x00, 0x00};
// cwebp -lossless of a 5 x 3 RGBA picture: VP8L with the alpha hint, 88 bytes.
const Bytes kCwebpLosslessAlpha = {
    0x52, 0x49, 0x46, 0x46, 0x50, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38,
    0x4C, 0x44, 0x00, 0x00, 0x00, 0x2F, 0x04, 0x80, 0x00, 0x10, 0x67, 0xA0, 0xA6, 0x6D, 0x03,
    0xA6, 0xFF, 0x44, 0x51, 0xFE, 0x28, 0xCB, 0x41, 0x4D, 0xDB, 0x06, 0x6C, 0x28, 0x7F, 0x17,
    0x8A, 0xAA, 0x69, 0xDB, 0x80, 0x0D, 0xE5, 0xEF, 0x42, 0xD1, 0x91, 0xE9, 0x01, 0xC0, 0xFE,
    0x94, 0x50, 0xD2, 0xED, 0x45, 0x09, 0x54, 0x45, 0xB6, 0x41, 0xFD, 0xDF, 0x07, 0x22, 0x88,
    0x20, 0x9C, 0x0A, 0x2A, 0xC8, 0x1E, 0xD1, 0xFF, 0xA8, 0x45, 0x1F, 0xE7, 0x05};
// cwebp -q 50 of the RGBA picture: VP8X with the alpha flag, ALPH, VP8, 96 bytes.
const Bytes kCwebpLossyAlpha = {
    0x52, 0x49, 0x46, 0x46, 0x58, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x58,
    0x0A, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x41, 0x4C,
    0x50, 0x48, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x64, 0x96, 0xC8, 0x00, 0x32, 0x64, 0x96,
    0xC8, 0x00, 0x32, 0x64, 0x96, 0xC8, 0x56, 0x50, 0x38, 0x20, 0x22, 0x00, 0x00, 0x00, 0xB0, 0x01,
    0x00, 0x9D, 0x01, 0x2A, 0x05, 0x00, 0x03, 0x00, 0x02, 0xC0, 0x4C, 0x25, 0xA4, 0x00, 0x02, 0xAC,
    0xC2, 0xC2, 0xE6, 0x00, 0x00, 0xFE, 0xD1, 0xDD, 0x35, 0xF3, 0x21, 0x47, 0x28, 0x60, 0x00, 0x00};
// avifenc -d 10 of the RGB picture: one item, pixi 10 10 10, 315 bytes.
const Bytes kAvifenc10Bit = {
    0x00, 0x00, 0x00, 0x20, 0x66, 0x74, 0x79, 0x70, 0x61, 0x76, 0x69, 0x66, 0x00, 0x00, 0x00, 0x00,
    0x61, 0x76, 0x69, 0x66, 0x6D, 0x69, 0x66, 0x31, 0x6D, 0x69, 0x61, 0x66, 0x4D, 0x41, 0x31, 0x42,
    0x00, 0x00, 0x00, 0xF2, 0x6D, 0x65, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28,
    0x68, 0x64, 0x6C, 0x72, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x69, 0x63, 0x74,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6C, 0x69, 0x62, 0x61,
    0x76, 0x69, 0x66, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x70, 0x69, 0x74, 0x6D, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x1E, 0x69, 0x6C, 0x6F, 0x63, 0x00, 0x00, 0x00, 0x00, 0x44, 0x00,
    0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x1A, 0x00, 0x00, 0x00, 0x21,
    0x00, 0x00, 0x00, 0x28, 0x69, 0x69, 0x6E, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x1A, 0x69, 0x6E, 0x66, 0x65, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x61, 0x76,
    0x30, 0x31, 0x43, 0x6F, 0x6C, 0x6F, 0x72, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x69, 0x70, 0x72, 0x70,
    0x00, 0x00, 0x00, 0x4B, 0x69, 0x70, 0x63, 0x6F, 0x00, 0x00, 0x00, 0x14, 0x69, 0x73, 0x70, 0x65,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x10,
    0x70, 0x69, 0x78, 0x69, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x0C,
    0x61, 0x76, 0x31, 0x43, 0x81, 0x00, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x13, 0x63, 0x6F, 0x6C, 0x72,
    0x6E, 0x63, 0x6C, 0x78, 0x00, 0x01, 0x00, 0x0D, 0x00, 0x06, 0x80, 0x00, 0x00, 0x00, 0x17, 0x69,
    0x70, 0x6D, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x02,
    0x83, 0x04, 0x00, 0x00, 0x00, 0x29, 0x6D, 0x64, 0x61, 0x74, 0x12, 0x00, 0x0A, 0x08, 0x18, 0x08,
    0x64, 0xC5, 0x01, 0x0D, 0x06, 0x84, 0x32, 0x13, 0x16, 0x40, 0x09, 0x24, 0x92, 0x44, 0x00, 0x6B,
    0x71, 0x78, 0x52, 0xE9, 0x40, 0x65, 0xC3, 0x92, 0xA2, 0xE0, 0x80};
// avifenc of the RGBA picture: colour item (pixi 8 8 8) and alpha item (pixi 8), 508 bytes.
const Bytes kAvifencAlpha = {
    0x00, 0x00, 0x00, 0x20, 0x66, 0x74, 0x79, 0x70, 0x61, 0x76, 0x69, 0x66, 0x00, 0x00, 0x00, 0x00,
    0x61, 0x76, 0x69, 0x66, 0x6D, 0x69, 0x66, 0x31, 0x6D, 0x69, 0x61, 0x66, 0x4D, 0x41, 0x31, 0x41,
    0x00, 0x00, 0x01, 0x8D, 0x6D, 0x65, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28,
    0x68, 0x64, 0x6C, 0x72, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x69, 0x63, 0x74,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6C, 0x69, 0x62, 0x61,
    0x76, 0x69, 0x66, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x70, 0x69, 0x74, 0x6D, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x69, 0x6C, 0x6F, 0x63, 0x00, 0x00, 0x00, 0x00, 0x44, 0x00,
    0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xDB, 0x00, 0x00, 0x00, 0x21,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00,
    0x00, 0x42, 0x69, 0x69, 0x6E, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1A,
    0x69, 0x6E, 0x66, 0x65, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x61, 0x76, 0x30, 0x31,
    0x43, 0x6F, 0x6C, 0x6F, 0x72, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x69, 0x6E, 0x66, 0x65, 0x02, 0x00,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x61, 0x76, 0x30, 0x31, 0x41, 0x6C, 0x70, 0x68, 0x61, 0x00,
    0x00, 0x00, 0x00, 0x1A, 0x69, 0x72, 0x65, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E,
    0x61, 0x75, 0x78, 0x6C, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xC3, 0x69, 0x70,
    0x72, 0x70, 0x00, 0x00, 0x00, 0x9D, 0x69, 0x70, 0x63, 0x6F, 0x00, 0x00, 0x00, 0x14, 0x69, 0x73,
    0x70, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
    0x00, 0x10, 0x70, 0x69, 0x78, 0x69, 0x00, 0x00, 0x00, 0x00, 0x03, 0x08, 0x08, 0x08, 0x00, 0x00,
    0x00, 0x0C, 0x61, 0x76, 0x31, 0x43, 0x81, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x63, 0x6F,
    0x6C, 0x72, 0x6E, 0x63, 0x6C, 0x78, 0x00, 0x01, 0x00, 0x0D, 0x00, 0x06, 0x80, 0x00, 0x00, 0x00,
    0x0E, 0x70, 0x69, 0x78, 0x69, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x0C, 0x61,
    0x76, 0x31, 0x43, 0x81, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x38, 0x61, 0x75, 0x78, 0x43, 0x00,
    0x00, 0x00, 0x00, 0x75, 0x72, 0x6E, 0x3A, 0x6D, 0x70, 0x65, 0x67, 0x3A, 0x6D, 0x70, 0x65, 0x67,
    0x42, 0x3A, 0x63, 0x69, 0x63, 0x70, 0x3A, 0x73, 0x79, 0x73, 0x74, 0x65, 0x6D, 0x73, 0x3A, 0x61,
    0x75, 0x78, 0x69, 0x6C, 0x69, 0x61, 0x72, 0x79, 0x3A, 0x61, 0x6C, 0x70, 0x68, 0x61, 0x00, 0x00,
    0x00, 0x00, 0x1E, 0x69, 0x70, 0x6D, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
    0x01, 0x04, 0x01, 0x02, 0x83, 0x04, 0x00, 0x02, 0x04, 0x01, 0x05, 0x86, 0x07, 0x00, 0x00, 0x00,
    0x4F, 0x6D, 0x64, 0x61, 0x74, 0x12, 0x00, 0x0A, 0x05, 0x18, 0x08, 0x64, 0xC2, 0xA0, 0x32, 0x1B,
    0x10, 0x00, 0x00, 0x6A, 0x1D, 0xCA, 0x8D, 0x07, 0x74, 0x49, 0xB7, 0xCD, 0xF4, 0x49, 0x94, 0x97,
    0xA0, 0x75, 0x9A, 0x4F, 0xB1, 0x72, 0x1A, 0x87, 0xF9, 0xFB, 0xDC, 0x12, 0x00, 0x0A, 0x08, 0x38,
    0x08, 0x64, 0xC2, 0x02, 0x1A, 0x0D, 0x20, 0x32, 0x13, 0x16, 0x40, 0x06, 0x18, 0x61, 0x84, 0x00,
    0x46, 0x77, 0x46, 0x08, 0x71, 0x01, 0x8D, 0xD4, 0x16, 0x38, 0x9D, 0xF0};

// One input with the result wanted from SniffImage. With ok false the remaining columns are not
// compared.
struct SniffCase {
  // Also becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  Bytes bytes;
  // The wanted return value. It is true for data of no known signature as well, and false once a
  // signature is recognised but the header behind it does not give a result.
  bool ok;
  // Empty with ok true means that no format was recognised.
  const char* mimeType;
  // The depth is in bits per pixel over all channels, with 0 for unknown. The colors column is the
  // number of palette entries, 0 for an image without a palette.
  uint32_t width, height, depth, colors;
};

// Lets gtest print a failing parameter by its name; without it the object would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const SniffCase& c) {
  return os << c.name;
}

// Read by two tests: one checks each row, the other gathers the MIME types of the successes, so at
// least one good row for each listed format has to stay. Some rows tell two readings apart by
// order: with two ispe boxes for an item associated as 2, 1, the expected size is 320 x 240, that
// of the first in ipco and not the first associated.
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

    // WebP: the RIFF header, then the first chunk decides.
    {"webp_lossy_640x480", Riff(Chunk("VP8 ", Vp8(640, 480))), true, "image/webp", 640, 480, 24, 0},
    {"webp_lossy_scale_bits_ignored", Riff(Chunk("VP8 ", Vp8(0xC000 | 300, 0x4000 | 200))), true,
     "image/webp", 300, 200, 24, 0},
    {"webp_lossy_16383", Riff(Chunk("VP8 ", Vp8(0x3FFF, 0x3FFF))), true, "image/webp", 16383, 16383,
     24, 0},
    {"webp_lossy_interframe", Riff(Chunk("VP8 ", Vp8(640, 480, 0x11))), false, "", 0, 0, 0, 0},
    {"webp_lossy_no_start_code",
     Riff(Chunk("VP8 ", Cat({Prefix(Vp8(640, 480), 3), {0x9D, 0x01, 0x2B}, Bytes(8, 0x00)}))),
     false, "", 0, 0, 0, 0},
    {"webp_lossy_chunk_of_10", Riff(ChunkClaiming("VP8 ", 10, Prefix(Vp8(64, 48), 10))), true,
     "image/webp", 64, 48, 24, 0},
    {"webp_lossy_chunk_of_9", Riff(ChunkClaiming("VP8 ", 9, Vp8(64, 48))), false, "", 0, 0, 0, 0},
    {"webp_lossless", Riff(Chunk("VP8L", Vp8l(400, 300, false))), true, "image/webp", 400, 300, 24,
     0},
    {"webp_lossless_alpha", Riff(Chunk("VP8L", Vp8l(400, 300, true))), true, "image/webp", 400, 300,
     32, 0},
    {"webp_lossless_16384", Riff(Chunk("VP8L", Vp8l(16384, 16384, true))), true, "image/webp",
     16384, 16384, 32, 0},
    {"webp_lossless_1x1", Riff(Chunk("VP8L", Vp8l(1, 1, false))), true, "image/webp", 1, 1, 24, 0},
    {"webp_lossless_version_1", Riff(Chunk("VP8L", Vp8l(400, 300, false, 1))), false, "", 0, 0, 0,
     0},
    {"webp_lossless_no_signature", Riff(Chunk("VP8L", {0x2E, 0x03, 0xC0, 0x00, 0x00, 0x07})), false,
     "", 0, 0, 0, 0},
    {"webp_lossless_chunk_of_4", Riff(ChunkClaiming("VP8L", 4, Vp8l(400, 300, false))), false, "",
     0, 0, 0, 0},
    {"webp_extended_alpha",
     Riff(Cat({Chunk("VP8X", Vp8x(0x10, 1000, 800)), kAlph, Chunk("VP8 ", Vp8(1000, 800))})), true,
     "image/webp", 1000, 800, 32, 0},
    {"webp_extended_icc_exif_no_alpha",
     Riff(Cat({Chunk("VP8X", Vp8x(0x28, 1000, 800)), Chunk("VP8 ", Vp8(1000, 800))})), true,
     "image/webp", 1000, 800, 24, 0},
    {"webp_extended_canvas_2_24", Riff(Chunk("VP8X", Vp8x(0x02, 1u << 24, 1u << 24))), true,
     "image/webp", 1u << 24, 1u << 24, 24, 0},
    {"webp_extended_canvas_not_frame_size",
     Riff(Cat({Chunk("VP8X", Vp8x(0x00, 7, 5)), Chunk("VP8 ", Vp8(640, 480))})), true, "image/webp",
     7, 5, 24, 0},
    {"webp_extended_chunk_of_9", Riff(ChunkClaiming("VP8X", 9, Vp8x(0x10, 7, 5))), false, "", 0, 0,
     0, 0},
    {"webp_riff_size_not_consulted",
     Cat({FourCc("RIFF"), Le32(0), FourCc("WEBP"), Chunk("VP8L", Vp8l(9, 8, false))}), true,
     "image/webp", 9, 8, 24, 0},
    {"webp_alph_first", Riff(Cat({kAlph, Chunk("VP8 ", Vp8(640, 480))})), false, "", 0, 0, 0, 0},
    {"webp_lower_case_chunk", Riff(Chunk("vp8l", Vp8l(400, 300, false))), false, "", 0, 0, 0, 0},
    {"webp_signature_alone", Riff({}), false, "", 0, 0, 0, 0},
    {"webp_chunk_header_cut", Prefix(Riff(Chunk("VP8L", Vp8l(4, 4, false))), 19), false, "", 0, 0,
     0, 0},
    {"riff_wave", Cat({FourCc("RIFF"), Le32(4), FourCc("WAVE"), Chunk("fmt ", Bytes(16, 0))}), true,
     "", 0, 0, 0, 0},
    {"riff_lower_case_webp",
     Cat({FourCc("RIFF"), Le32(4), FourCc("webp"), Chunk("VP8L", Vp8l(4, 4, false))}), true, "", 0,
     0, 0, 0},
    {"webp_cwebp_lossy", kCwebpLossy, true, "image/webp", 5, 3, 24, 0},
    {"webp_cwebp_lossless_alpha", kCwebpLosslessAlpha, true, "image/webp", 5, 3, 32, 0},
    {"webp_cwebp_extended_alpha", kCwebpLossyAlpha, true, "image/webp", 5, 3, 32, 0},

    // AVIF: ftyp brands, then meta -> pitm and iprp -> ipco, ipma.
    {"avif_rgb8", kAvif640x480, true, "image/avif", 640, 480, 24, 0},
    {"avif_without_pixi", Avif(Cat({Ispe(640, 480), kAv1c}), Ipma(0, 0, {{1, {1, 0x82}}})), true,
     "image/avif", 640, 480, 0, 0},
    {"avif_pixi_not_associated", Avif(kAvifProperties, Ipma(0, 0, {{1, {1, 3}}})), true,
     "image/avif", 640, 480, 0, 0},
    {"avif_pixi_10bit", Avif(Cat({Ispe(64, 32), Pixi({10, 10, 10})}), Ipma(0, 0, {{1, {1, 2}}})),
     true, "image/avif", 64, 32, 30, 0},
    {"avif_pixi_4_channels_of_12",
     Avif(Cat({Pixi({12, 12, 12, 12}), Ispe(64, 32)}), Ipma(0, 0, {{1, {2, 1}}})), true,
     "image/avif", 64, 32, 48, 0},
    {"avif_pixi_255_channels_of_255",
     Avif(Cat({Ispe(64, 32), FullBox("pixi", 0, 0, Cat({{255}, Bytes(255, 255)}))}),
          Ipma(0, 0, {{1, {1, 2}}})),
     true, "image/avif", 64, 32, 255 * 255, 0},
    {"avif_big_ispe", Avif(Ispe(0xFFFFFFFF, 0x80000001), Ipma(0, 0, {{1, {1}}})), true,
     "image/avif", 0xFFFFFFFF, 0x80000001, 0, 0},
    {"avif_major_brand_avis",
     Cat({Ftyp("avis", {"msf1"}), Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}), true,
     "image/avif", 640, 480, 24, 0},
    {"avif_compatible_brand_only",
     Cat({Ftyp("mif1", {"miaf", "avif"}),
          Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}),
     true, "image/avif", 640, 480, 24, 0},
    {"avif_pitm_version_1",
     Avif(kAvifProperties, Ipma(1, 0, {{0x10001, {1, 2}}}), Pitm(0x10001, 1)), true, "image/avif",
     640, 480, 24, 0},
    {"avif_pitm_32bit_not_in_16bit_ipma",
     Avif(kAvifProperties, Ipma(0, 0, {{1, {1, 2}}}), Pitm(0x10001, 1)), false, "", 0, 0, 0, 0},
    {"avif_ipma_version_1_item_ids", Avif(kAvifProperties, Ipma(1, 0, {{7, {0x81, 2}}}), Pitm(7)),
     true, "image/avif", 640, 480, 24, 0},
    {"avif_ipma_15bit_indices",
     Avif(Cat({Filler(300), Ispe(800, 600), Pixi({8, 8})}), Ipma(0, 1, {{1, {0x8000 | 301, 302}}})),
     true, "image/avif", 800, 600, 16, 0},
    {"avif_ipma_7bit_essential_bit",
     Avif(Cat({Filler(100), Ispe(800, 600), Pixi({8})}), Ipma(0, 0, {{1, {0x80 | 101, 102}}})),
     true, "image/avif", 800, 600, 8, 0},
    {"avif_ispe_of_other_item",
     Avif(Cat({Ispe(640, 480), Pixi({8, 8, 8})}), Ipma(0, 0, {{2, {1}}, {1, {2}}})), false, "", 0,
     0, 0, 0},
    {"avif_primary_item_2",
     Avif(Cat({Ispe(640, 480), Pixi({8}), Ispe(320, 240), Pixi({8, 8, 8})}),
          Ipma(0, 0, {{1, {1, 2}}, {2, {3, 4}}}), Pitm(2)),
     true, "image/avif", 320, 240, 24, 0},
    {"avif_two_ispe_first_in_ipco_counts",
     Avif(Cat({Ispe(320, 240), Ispe(640, 480)}), Ipma(0, 0, {{1, {2, 1}}})), true, "image/avif",
     320, 240, 0, 0},
    {"avif_second_ipma_box",
     Avif(kAvifProperties, Cat({Ipma(0, 0, {{2, {1}}}), Ipma(0, 1, {{1, {1, 2}}})})), true,
     "image/avif", 640, 480, 24, 0},
    {"avif_no_entry_for_primary", Avif(kAvifProperties, Ipma(0, 0, {{2, {1, 2}}})), false, "", 0, 0,
     0, 0},
    {"avif_index_0", Avif(kAvifProperties, Ipma(0, 0, {{1, {0}}})), false, "", 0, 0, 0, 0},
    {"avif_index_past_ipco_after_ispe", Avif(Ispe(9, 9), Ipma(0, 0, {{1, {1, 40}}})), true,
     "image/avif", 9, 9, 0, 0},
    {"avif_only_index_past_ipco", Avif(Ispe(9, 9), Ipma(0, 0, {{1, {40}}})), false, "", 0, 0, 0, 0},
    {"avif_ispe_unknown_version", Avif(Ispe(9, 9, 1), Ipma(0, 0, {{1, {1}}})), false, "", 0, 0, 0,
     0},
    {"avif_pixi_unknown_version", Avif(Cat({Ispe(9, 9), Pixi({8}, 1)}), Ipma(0, 0, {{1, {1, 2}}})),
     true, "image/avif", 9, 9, 0, 0},
    {"avif_entries_behind_primary_not_read", Avif(kAvifProperties, Ipma(0, 0, {{1, {1, 2}}}, 1000)),
     true, "image/avif", 640, 480, 24, 0},
    {"avif_entry_count_beyond_box", Avif(kAvifProperties, Ipma(0, 0, {{2, {1, 2}}}, 2)), false, "",
     0, 0, 0, 0},
    {"avif_associations_beyond_box",
     Avif(kAvifProperties, FullBox("ipma", 0, 0, Cat({Be32(1), Be16(1), {3, 1, 2}}))), false, "", 0,
     0, 0, 0},
    {"avif_ipma_without_entry_count", Avif(kAvifProperties, FullBox("ipma", 0, 0, {0, 0, 0})),
     false, "", 0, 0, 0, 0},
    {"avif_pitm_cut_short", Avif(kAvifProperties, kAvifIpma, FullBox("pitm", 0, 0, {0x00})), false,
     "", 0, 0, 0, 0},
    {"avif_pitm_v1_cut_short", Avif(kAvifProperties, kAvifIpma, FullBox("pitm", 1, 0, Be16(1))),
     false, "", 0, 0, 0, 0},
    {"avif_ispe_cut_short", Avif(FullBox("ispe", 0, 0, Be32(640)), Ipma(0, 0, {{1, {1}}})), false,
     "", 0, 0, 0, 0},
    {"avif_pixi_channels_beyond_box",
     Avif(Cat({Ispe(9, 9), FullBox("pixi", 0, 0, {3, 8, 8})}), Ipma(0, 0, {{1, {1, 2}}})), false,
     "", 0, 0, 0, 0},
    {"avif_property_overruns_ipco",
     Avif(Cat({Ispe(9, 9), BoxClaiming(64, "pixi", {0, 0, 0, 0, 1, 8})}),
          Ipma(0, 0, {{1, {1, 2}}})),
     false, "", 0, 0, 0, 0},
    {"avif_no_pitm", Cat({kAvifFtyp, Meta({kHdlr, Iprp(kAvifProperties, kAvifIpma)})}), false, "",
     0, 0, 0, 0},
    {"avif_no_iprp", Cat({kAvifFtyp, Meta({kHdlr, Pitm(1)})}), false, "", 0, 0, 0, 0},
    {"avif_no_ipco", Cat({kAvifFtyp, Meta({kHdlr, Pitm(1), Box("iprp", kAvifIpma)})}), false, "", 0,
     0, 0, 0},
    {"avif_no_meta", Cat({kAvifFtyp, kMdat}), false, "", 0, 0, 0, 0},
    {"avif_meta_without_version", Cat({kAvifFtyp, Box("meta", {0, 0, 0})}), false, "", 0, 0, 0, 0},
    {"avif_meta_after_mdat_and_free",
     Cat({kAvifFtyp, kMdat, Box("free", Bytes(5, 0)),
          Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}),
     true, "image/avif", 640, 480, 24, 0},
    {"avif_large_size_boxes",
     Cat({kAvifFtyp,
          LargeBox("meta", FullBoxBody(0, 0,
                                       Cat({kHdlr, Pitm(1),
                                            Box("iprp", Cat({LargeBox("ipco", kAvifProperties),
                                                             kAvifIpma}))}))),
          LargeBox("mdat", {1})}),
     true, "image/avif", 640, 480, 24, 0},
    {"avif_large_size_ftyp",
     Cat({LargeBox("ftyp", Cat({FourCc("avif"), Be32(0)})),
          Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}),
     true, "image/avif", 640, 480, 24, 0},
    {"avif_size_0_meta_to_the_end",
     Cat({kAvifFtyp, kMdat,
          BoxClaiming(0, "meta",
                      FullBoxBody(0, 0, Cat({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})))}),
     true, "image/avif", 640, 480, 24, 0},
    {"avif_size_0_property_to_the_end_of_ipco",
     Avif(Cat({Pixi({8}), BoxClaiming(0, "ispe", FullBoxBody(0, 0, Cat({Be32(5), Be32(6)})))}),
          Ipma(0, 0, {{1, {1, 2}}})),
     true, "image/avif", 5, 6, 8, 0},
    {"avif_large_size_beyond_data",
     Cat({kAvifFtyp,
          LargeBoxClaiming(
              0xFFFFFFFFFFFFFFFF, "meta",
              FullBoxBody(0, 0, Cat({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})))}),
     false, "", 0, 0, 0, 0},
    // A step of this size wrapped to 32 bits would land right behind the box header.
    {"avif_large_size_2_32_plus_16",
     Cat({kAvifFtyp, LargeBoxClaiming(0x100000010, "free", {}),
          Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}),
     false, "", 0, 0, 0, 0},
    {"avif_large_size_below_header",
     Cat({kAvifFtyp, LargeBoxClaiming(15, "free", {0}),
          Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}),
     false, "", 0, 0, 0, 0},
    {"avif_size_4_box_before_meta",
     Cat({kAvifFtyp, BoxClaiming(4, "free", {}),
          Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}),
     false, "", 0, 0, 0, 0},
    {"avif_meta_beyond_data", Prefix(kAvif640x480, kAvif640x480.size() - kMdat.size() - 1), false,
     "", 0, 0, 0, 0},
    {"avif_mdat_beyond_data_not_read", Prefix(kAvif640x480, kAvif640x480.size() - 1), true,
     "image/avif", 640, 480, 24, 0},
    {"avif_ftyp_beyond_data", Prefix(kAvifFtyp, 12), false, "", 0, 0, 0, 0},
    {"avif_ftyp_without_minor_version",
     Cat({Box("ftyp", FourCc("avif")), Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}),
     false, "", 0, 0, 0, 0},
    {"avif_avifenc_10bit", kAvifenc10Bit, true, "image/avif", 5, 3, 30, 0},
    {"avif_avifenc_alpha_item_not_counted", kAvifencAlpha, true, "image/avif", 5, 3, 24, 0},

    // ISO-BMFF that is not AVIF, and brands that are not where brands are read.
    {"heic",
     Cat({Ftyp("heic", {"mif1", "heic"}),
          Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}),
     true, "", 0, 0, 0, 0},
    {"mp4", Cat({Ftyp("isom", {"iso2", "mp41"}), kMdat}), true, "", 0, 0, 0, 0},
    {"ftyp_avif_as_minor_version",
     Cat({Box("ftyp", Cat({FourCc("mif1"), FourCc("avif")})),
          Meta({kHdlr, Pitm(1), Iprp(kAvifProperties, kAvifIpma)})}),
     true, "", 0, 0, 0, 0},
    {"ftyp_avif_behind_the_box", Cat({Ftyp("mif1", {}), FourCc("avif"), kMdat}), true, "", 0, 0, 0,
     0},
    {"ftyp_size_4", Cat({BoxClaiming(4, "ftyp", FourCc("avif"))}), true, "", 0, 0, 0, 0},
    {"ftyp_11_bytes", Prefix(kAvifFtyp, 11), true, "", 0, 0, 0, 0},
    {"ftyp_upper_case_brand", Cat({Ftyp("AVIF", {"AVIS"}), kMdat}), true, "", 0, 0, 0, 0},

    // Bytes that carry an AVIF signature behind an earlier one: the earlier format is read. In
    // the JPEG, "ft" is the APP1 length (26228) and the segment is that long.
    {"webp_whose_riff_size_reads_ftyp",
     Cat({FourCc("RIFF"), FourCc("ftyp"), FourCc("WEBP"), FourCc("VP8L"), FourCc("avif"),
          Vp8l(4, 2, false)}),
     true, "image/webp", 4, 2, 24, 0},
    {"jpeg_whose_app1_reads_ftyp",
     Cat({kSoi,
          {0xFF, 0xE1},
          FourCc("ftyp"),
          FourCc("avif"),
          Bytes(0x6674 - 8, 0x00),
          kSof0Colour}),
     true, "image/jpeg", 1024, 768, 24, 0},
};

// The MIME type and the four numbers that a table case names.
template <typename Case>
void ExpectInfo(const ImageInfo& info, const Case& c) {
  // Works for both case types because they name these five columns alike. The checks do not stop
  // at the first mismatch, so one run shows all the values that differ.
  EXPECT_EQ(c.mimeType, info.mimeType);
  EXPECT_EQ(c.width, info.width);
  EXPECT_EQ(c.height, info.height);
  EXPECT_EQ(c.depth, info.depth);
  EXPECT_EQ(c.colors, info.colors);
}

// Adds nothing to the gtest base; a class of its own is what ties the table to the test body
// below.
class SniffImageTest : public testing::TestWithParam<SniffCase> {};

TEST_P(SniffImageTest, GivesHeaderValues) {
  const SniffCase& c = GetParam();
  // Has to outlive the call, as the reader is given a bare pointer into it.
  ExactCopy copy(c.bytes);
  ImageInfo info;
  // Filled with values that no row expects. A row of unknown format wants an empty type and zeros,
  // so it passes only if SniffImage clears what the caller left in the structure.
  info.mimeType = "stale";
  info.width = info.height = info.depth = info.colors = 77;
  const bool ok = SniffImage(copy.data.get(), copy.size, info);
  // An assertion, since comparing the fields after a wrong return value would only add noise.
  ASSERT_EQ(c.ok, ok);
  // What info holds after a failure is left open: the zeros in those rows are placeholders.
  if (!ok) return;
  ExpectInfo(info, c);
}

// Turns each row into a test of its own, so a failing row does not keep the later ones from
// running and can be picked by name with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, SniffImageTest, testing::ValuesIn(kSniffCases),
                         [](const testing::TestParamInfo<SniffCase>& info) {
                           // Replaces the running number that gtest would use, so names stay the
                           // same when rows are inserted.
                           return std::string(info.param.name);
                         });

// The list the host names the formats by is what the sniffing finds: each format of it is
// found in some case, and no case finds a format outside it.
TEST(SniffImage, FindsExactlyTheListedFormats) {
  // Sets, so neither the order of the list nor the number of rows for a format matters.
  std::set<std::string> listed, found;
  for (const ImageFormat& format : kImageFormats) listed.insert(format.mimeType);
  for (const SniffCase& c : kSniffCases) {
    ExactCopy copy(c.bytes);
    ImageInfo info;
    // Success alone is not enough: data of unknown format also returns true, and its empty type
    // would otherwise land in the set and break the comparison.
    if (SniffImage(copy.data.get(), copy.size, info) && !info.mimeType.empty()) {
      found.insert(info.mimeType);
    }
  }
  // Equality covers both directions: a listed format without a good row fails as surely as a row
  // that finds a type missing from the list.
  EXPECT_EQ(found, listed);
}

// Differs from the empty row of the table, where ExactCopy hands over a pointer that is not null.
// Here the pointer itself is null, which has to be accepted with a count of 0.
TEST(SniffImage, NullDataWithoutCountIsNoImage) {
  ImageInfo info;
  ASSERT_TRUE(SniffImage(nullptr, 0, info));
  EXPECT_EQ("", info.mimeType);
  EXPECT_EQ(0u, info.width);
}

// Each frame-header code ends the search with its values; DHT, JPG and DAC are skipped by
// their lengths, so a following SOF0 gives the values instead.
TEST(ReadJpegInfo, EveryMarkerFromC0ToCf) {
  // All sixteen codes are run, each as the first segment before the same good SOF0, so the
  // reported size tells which of the two segments was read.
  for (int code = 0xC0; code <= 0xCF; ++code) {
    SCOPED_TRACE(testing::Message() << "marker 0x" << std::hex << code);
    // The three codes in this range that do not start a frame: C4 is DHT, C8 is JPG and CC is DAC.
    const bool frame = code != 0xC4 && code != 0xC8 && code != 0xCC;
    // Length 8, precision 12, height 5, width 6, three components: read as a frame it gives 6 x 5
    // with 12 x 3 = 36 bits. The length covers the component count but no component entries, which
    // the reader is expected to accept. The segment is 2 + 8 = 10 bytes, so skipping it by its
    // length lands exactly on the next marker.
    const Bytes segment = {0xFF, uint8_t(code), 0x00, 0x08, 0x0C, 0x00, 0x05, 0x00, 0x06, 0x03};
    // The fallback frame is 90 x 70 with one 8-bit component, different from the first segment in
    // each compared value.
    const Bytes bytes = Cat({kSoi, segment, Sof(0xC0, 8, 70, 90, 1)});
    ExactCopy copy(bytes);
    ImageInfo info;
    // Calls the reader itself and not SniffImage, so the choice of format plays no part. It is an
    // assertion because the values mean nothing after a failure.
    ASSERT_TRUE(ReadJpegInfo(copy.data.get(), copy.size, info));
    EXPECT_EQ(frame ? 6u : 90u, info.width);
    EXPECT_EQ(frame ? 5u : 70u, info.height);
    EXPECT_EQ(frame ? 36u : 8u, info.depth);
  }
}

// Readers check their own signature, so none accepts another format's bytes.
TEST(ImageReaders, RejectOtherSignatures) {
  using Reader = bool (*)(const uint8_t*, uint32_t, ImageInfo&);
  // Pairs each reader with data that it alone should accept; the pairing is by position in the
  // array, so both must be kept in the same row.
  const struct Format {
    const char* name;
    // The five readers share this signature, which is what lets them stand in one table.
    Reader reader;
    Bytes bytes;
  } formats[] = {
      {"png", ReadPngInfo, Cat({kPngSignature, kIhdrRgb8_640x480, kIend})},
      {"jpeg", ReadJpegInfo, Cat({kSoi, kSof0Colour})},
      {"gif", ReadGifInfo, Gif("GIF89a", 0xF7)},
      {"webp", ReadWebpInfo, Riff(Chunk("VP8L", Vp8l(400, 300, false)))},
      {"avif", ReadAvifInfo, kAvif640x480},
  };
  // Runs each reader on the data of each row, 25 pairs in all, of which the 5 on the diagonal have
  // to succeed.
  for (const Format& reader : formats) {
    for (const Format& data : formats) {
      SCOPED_TRACE(testing::Message() << reader.name << " reader on " << data.name);
      ExactCopy copy(data.bytes);
      ImageInfo info;
      // Comparing addresses tells whether both loops stand on the same row. That works because
      // both loop variables are references into the array; as copies they would never be equal,
      // and the good pairs would be expected to fail.
      EXPECT_EQ(&reader == &data, reader.reader(copy.data.get(), copy.size, info));
      // Holds for the successful pairs too.
      EXPECT_EQ("", info.mimeType) << "readers leave the MIME type to the sniff";
    }
  }
}

// Every prefix of a good header: shorter than the signature it is no image, from the
// signature up to the last byte the reader needs it fails, and from there on it gives the
// full result.
struct TruncationCase {
  // As in the sniff table, used as the name of the test and so bound to the same characters.
  const char* name;
  Bytes bytes;
  // The shortest prefix recognised as the format. Below it the wanted answer is success with an
  // empty type.
  size_t signatureLength;
  // The shortest prefix that gives the full result. It may be less than the whole input, which
  // then shows that the bytes behind it are not required.
  size_t needed;
  const char* mimeType;
  uint32_t width, height, depth, colors;
};

// The same printing by name as for the other case type; gtest looks for an operator for each type
// separately.
std::ostream& operator<<(std::ostream& os, const TruncationCase& c) {
  return os << c.name;
}

// The needed counts are sums of the parts. In the palette row 8 + 25 + 13 = 46, where 25 is the
// IHDR with its 8-byte head, 13 data bytes and CRC. In the last row 274 is the ftyp box of 0x20 =
// 32 bytes plus the meta box of 0xF2 = 242. Changing a piece above means working these out again.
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
    // RIFF header, chunk header and the chunk's fields: 10 for VP8, 5 for VP8L, 10 for VP8X.
    {"webp_lossy", Riff(Chunk("VP8 ", Vp8(640, 480))), 12, 20 + 10, "image/webp", 640, 480, 24, 0},
    {"webp_lossless", Riff(Chunk("VP8L", Vp8l(400, 300, true))), 12, 20 + 5, "image/webp", 400, 300,
     32, 0},
    {"webp_extended",
     Riff(Cat({Chunk("VP8X", Vp8x(0x10, 1000, 800)), kAlph, Chunk("VP8 ", Vp8(1000, 800))})), 12,
     20 + 10, "image/webp", 1000, 800, 32, 0},
    // The ftyp header and major brand show the signature; the whole meta box must be there.
    {"avif", kAvif640x480, 12, kAvif640x480.size() - kMdat.size(), "image/avif", 640, 480, 24, 0},
    {"avif_avifenc", kAvifenc10Bit, 12, 274, "image/avif", 5, 3, 30, 0},
};

// Separate from the sniff fixture because the parameter type is part of the base class.
class SniffTruncationTest : public testing::TestWithParam<TruncationCase> {};

TEST_P(SniffTruncationTest, EveryPrefix) {
  const TruncationCase& c = GetParam();
  // The upper bound is included, so the uncut input is checked as well; length 0 covers the empty
  // prefix.
  for (size_t length = 0; length <= c.bytes.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "first " << length << " bytes");
    // A new allocation for each length, so that the cut is the real end of the memory and not just
    // a smaller count over the full data.
    ExactCopy copy(Prefix(c.bytes, length));
    ImageInfo info;
    const bool ok = SniffImage(copy.data.get(), copy.size, info);
    // For the GIF row, with signature 6, needed 14 and 16 bytes in all, lengths 0 to 5 are no
    // image, 6 to 13 fail and 14 to 16 give 320 x 240. Any other answer at a boundary means the
    // reader wants more or fewer bytes than stated.
    if (length < c.signatureLength) {
      ASSERT_TRUE(ok);
      EXPECT_EQ("", info.mimeType);
    } else if (length < c.needed) {
      // Not an assertion, so the loop goes on and each wrong length is reported under its own
      // trace.
      EXPECT_FALSE(ok);
    } else {
      // Stops the test at the first wrong length, since the fields cannot be compared without a
      // result.
      ASSERT_TRUE(ok);
      ExpectInfo(info, c);
    }
  }
}

// The prefix Cases is used for the other suite too; the fixture's name keeps the full test names
// apart.
INSTANTIATE_TEST_SUITE_P(Cases, SniffTruncationTest, testing::ValuesIn(kTruncationCases),
                         [](const testing::TestParamInfo<TruncationCase>& info) {
                           // Copied into a string because gtest expects the name generator to
                           // return one.
                           return std::string(info.param.name);
                         });

}  // namespace
