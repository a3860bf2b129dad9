// Numbers read from bytes in a fixed order: every byte in its place, the top bit of each width
// kept unsigned, and no reader looking past its width.
#include "core/byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// One row for each reader and input. The lambdas capture nothing, so they convert to the plain
// function pointer, and they widen each result to 64 bits so that readers of different widths
// share one table.
struct ReaderCase {
  const char* description;
  std::vector<uint8_t> bytes;  // exactly the reader's width, so that a read past it is caught
  uint64_t (*read)(const uint8_t*);
  uint64_t expected;
};

// Widening exposes a sign slip: if 0x80000001 passed through a signed 32-bit value, it would
// arrive as 0xFFFFFFFF80000001 and miss the expected number. Rows with the top bit at one end and
// a low bit at the other also fail when the byte order is reversed, and the rows of distinct bytes
// fail when any two bytes trade places.
const ReaderCase kReaderCases[] = {
    {"BigEndian16, top bit set",
     {0x80, 0x01},
     [](const uint8_t* p) -> uint64_t { return BigEndian16(p); },
     0x8001},
    {"BigEndian24, all ones",
     {0xFF, 0xFF, 0xFF},
     [](const uint8_t* p) -> uint64_t { return BigEndian24(p); },
     0xFFFFFF},
    {"BigEndian24, top bit and low bit",
     {0x80, 0x00, 0x01},
     [](const uint8_t* p) -> uint64_t { return BigEndian24(p); },
     0x800001},
    {"BigEndian32, top bit set",
     {0x80, 0x00, 0x00, 0x01},
     [](const uint8_t* p) -> uint64_t { return BigEndian32(p); },
     0x80000001},
    {"BigEndian32, all ones",
     {0xFF, 0xFF, 0xFF, 0xFF},
     [](const uint8_t* p) -> uint64_t { return BigEndian32(p); },
     0xFFFFFFFF},
    {"BigEndian64, every byte distinct",
     {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8},
     [](const uint8_t* p) -> uint64_t { return BigEndian64(p); },
     0x81020304050607F8ull},
    {"LittleEndian16, top bit set",
     {0x01, 0x80},
     [](const uint8_t* p) -> uint64_t { return LittleEndian16(p); },
     0x8001},
    {"LittleEndian24, top bit and low bit",
     {0x01, 0x00, 0x80},
     [](const uint8_t* p) -> uint64_t { return LittleEndian24(p); },
     0x800001},
    {"LittleEndian32, top bit set",
     {0x01, 0x00, 0x00, 0x80},
     [](const uint8_t* p) -> uint64_t { return LittleEndian32(p); },
     0x80000001},
    {"LittleEndian64, every byte distinct",
     {0xF8, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81},
     [](const uint8_t* p) -> uint64_t { return LittleEndian64(p); },
     0x81020304050607F8ull},
    {"LittleEndian64, all ones",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     [](const uint8_t* p) -> uint64_t { return LittleEndian64(p); },
     ~uint64_t{0}},
};

TEST(ByteOrder, EachReaderPutsEveryByteInItsPlaceAndKeepsTheTopBitUnsigned) {
  for (const ReaderCase& c : kReaderCases) {
    // A buffer of its own, of the reader's width: AddressSanitizer catches a read past it.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
    EXPECT_EQ(c.read(bytes.get()), c.expected) << c.description;
  }
}

// The ninth byte is a guard: it holds 0xAA before the store and must still hold it afterwards,
// which shows that exactly eight bytes are written. The lowest byte of the number, 0xF8, lands at
// index 0 and the highest, 0x81, at index 7.
TEST(ByteOrder, StoredLittleEndianIsTheEightBytesLowFirstAndReadsBack) {
  uint8_t bytes[9];
  std::fill(std::begin(bytes), std::end(bytes), uint8_t{0xAA});
  StoreLittleEndian64(bytes, 0x81020304050607F8ull);
  const uint8_t expected[9] = {0xF8, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81, 0xAA};
  for (size_t i = 0; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  // Edge values for the round trip, each stored over the one before, so a byte left unwritten
  // would show. With 0x80, a low byte taken as signed would read back as 0xFFFFFFFFFFFFFF80; 1 <<
  // 63 sets nothing but the top bit of the last byte.
  for (const uint64_t value : {uint64_t{0}, ~uint64_t{0}, uint64_t{1} << 63, uint64_t{0x80}}) {
    StoreLittleEndian64(bytes, value);
    EXPECT_EQ(LittleEndian64(bytes), value);
  }
}

}  // namespace
