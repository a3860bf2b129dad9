// The decimal numbers of core/decimal.h: the strict forms the command line and the tag table
// take, and the lenient one a stored comment is read by.
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// The value column counts only where parsed is true; refused rows carry a 0 that is not compared.
struct UnsignedCase {
  const char* text;
  uint64_t largest;
  bool parsed;
  uint64_t value;
};

// Leading zeros are accepted and the limit itself passes: under a limit of 10, "10" gives 10 and
// "11" is refused. 18446744073709551616 is one past what 64 bits hold, so a parser that wrapped
// would take it for 0.
TEST(Decimal, UnsignedTakesDigitsOnlyUpToTheLimit) {
  const UnsignedCase cases[] = {
      {"0", 10, true, 0},
      {"007", 10, true, 7},
      {"10", 10, true, 10},
      {"11", 10, false, 0},
      {"4294967295", UINT32_MAX, true, UINT32_MAX},
      {"4294967296", UINT32_MAX, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"", UINT64_MAX, false, 0},
      {"1a", UINT64_MAX, false, 0},
      {" 1", UINT64_MAX, false, 0},
      {"+1", UINT64_MAX, false, 0},
      {"-1", UINT64_MAX, false, 0},
  };
  for (const UnsignedCase& c : cases) {
    // No row expects 12345, so finding it afterwards shows that a refused text left the output
    // alone, even one such as "1a" that starts with a digit.
    uint64_t value = 12345;
    EXPECT_EQ(ParseDecimal(c.text, c.largest, value), c.parsed) << '"' << c.text << '"';
    EXPECT_EQ(value, c.parsed ? c.value : 12345) << '"' << c.text << '"';
  }
}

struct SignedCase {
  const char* text;
  int64_t smallest;
  int64_t largest;
  bool parsed;
  int64_t value;
};

// The two signs do not reach equally far: under the 32-bit limits -2147483648 passes and
// 2147483648 is refused.
TEST(Decimal, SignedTakesOneSignAndHoldsBothLimits) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  const SignedCase cases[] = {
      {"-2147483648", INT32_MIN, INT32_MAX, true, INT32_MIN},
      {"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
      {"+5", INT32_MIN, INT32_MAX, true, 5},
      {"-0", INT32_MIN, INT32_MAX, true, 0},
      {"2147483648", INT32_MIN, INT32_MAX, false, 0},
      {"-2147483649", INT32_MIN, INT32_MAX, false, 0},
      {"-9223372036854775808", kMin64, kMax64, true, kMin64},
      {"9223372036854775807", kMin64, kMax64, true, kMax64},
      {"9223372036854775808", kMin64, kMax64, false, 0},
      {"-9223372036854775809", kMin64, kMax64, false, 0},
      {"", kMin64, kMax64, false, 0},
      {"-", kMin64, kMax64, false, 0},
      {"--1", kMin64, kMax64, false, 0},
      {"1-", kMin64, kMax64, false, 0},
      {" 1", kMin64, kMax64, false, 0},
  };
  for (const SignedCase& c : cases) {
    int64_t value = 12345;
    EXPECT_EQ(ParseSignedDecimal(c.text, c.smallest, c.largest, value), c.parsed)
        << '"' << c.text << '"';
    EXPECT_EQ(value, c.parsed ? c.value : 12345) << '"' << c.text << '"';
  }
}

// Unlike the strict forms, this one returns no failure: blanks in front are skipped, text without
// digits gives 0 and an overflow gives the limit, so 9223372036854775808 reads as
// 9223372036854775807.
TEST(ParseDecimalInteger, SaturatesAtTheLimitOfItsSign) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {
      {"9223372036854775806", max - 1},
      {"9223372036854775807", max},
      {"9223372036854775808", max},
      {"+9223372036854775808", max},
      {"18446744073709551616", max},  // would wrap to 0 in unsigned 64 bits
      {"99999999999999999999999999999999999999", max},
      {"-9223372036854775807", min + 1},
      {"-9223372036854775808", min},
      {"-9223372036854775809", min},
      {"-18446744073709551615", min},  // would wrap to 1
      {"-99999999999999999999999999999999999999", min},
      {"00000000000000000000000000000000000042", 42},
      {"  -0", 0},
      {"", 0},
      {"   ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(ParseDecimalInteger(c.text), c.value);
  }
}

TEST(ParseDecimalInteger, StopsAtTheFirstNonDigitIncludingNul) {
  // The literal is in two pieces because \034 in one piece would be a single octal escape. The
  // count of 5 keeps the NUL and the 34 behind it in the string.
  EXPECT_EQ(ParseDecimalInteger(std::string("12\0"
                                            "34",
                                            5)),
            12);
  EXPECT_EQ(ParseDecimalInteger("12.9"), 12);
  EXPECT_EQ(ParseDecimalInteger("-7e3"), -7);
  // No byte of this UTF-8 sequence is an ASCII digit, so reading stops before any value is
  // gathered.
  EXPECT_EQ(ParseDecimalInteger("\xEF\xBC\x91"), 0);  // full-width digit one
}

}  // namespace
