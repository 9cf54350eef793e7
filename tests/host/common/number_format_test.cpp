// The results files' numbers: the fast formatter must write what "%.10g"
// wrote, so that files stay the same to the byte.
#include "host/common/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nerola::host {
namespace {

TEST(NumberFormat, SignificantDigitsAsPrintfWritesThem) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           0.1,
                           1.0 / 3,
                           -2.5e-7,
                           123456789012.0,
                           1e10,
                           9.999999999e9,
                           1e-5,
                           0.0001,
                           1e100,
                           -1e-310,
                           443.98819154972955,
                           kInf,
                           -kInf,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min()};
  for (double v : values) {
    for (int digits : {kCsvSignificantDigits, kTableSignificantDigits, 17}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*g", digits, v);
      EXPECT_EQ(FormatSignificant(v, digits), expected) << digits << " digits";
    }
  }
}

// The formatter rounds the shortest digits itself and leaves ties to the
// exact formatter: values whose shortest digits end in a 5 just past the
// kept ones, carries through nines, the edges of positional notation, and
// many doubles of every magnitude.
TEST(NumberFormat, SignificantDigitsAsPrintfWritesThemForManyValues) {
  std::vector<double> values = {1.2345678905,
                                1.2345678915,
                                0.00012345678905,
                                9.9999999995,
                                9.9999999994,
                                99999.999995,
                                0.5,
                                2.5,
                                0.125,
                                1.0000000005,
                                1e15 + 0.5,
                                0.00001,
                                0.000099999995,
                                1e-4,
                                123456789.5,
                                9.5,
                                0.95,
                                -0.000123456785,
                                1e16,
                                4.35,
                                2.675,
                                1.005,
                                1e23,
                                5e-324 * 1e16};
  std::mt19937_64 random(20261221);
  std::uniform_int_distribution<int> exponent(-40, 40);
  std::uniform_int_distribution<long long> mantissa(1, 99999999999LL);
  for (int i = 0; i < 20000; ++i) {
    // Decimals of a few digits, which meet ties and near-ties often.
    values.push_back(static_cast<double>(mantissa(random) % 100000) *
                     std::pow(10.0, exponent(random)));
    values.push_back(static_cast<double>(mantissa(random)) * std::pow(10.0, exponent(random)));
    // Any finite double.
    double any = 0.0;
    do {
      const std::uint64_t bits = random();
      std::memcpy(&any, &bits, sizeof any);
    } while (!std::isfinite(any));
    values.push_back(any);
    values.push_back(std::nextafter(values[values.size() - 3], 0.0));
  }
  for (double v : values) {
    for (int digits = 1; digits <= 17; ++digits) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*g", digits, v);
      ASSERT_EQ(FormatSignificant(v, digits), expected) << digits << " digits of " << v;
    }
  }
}

// Where a rounding formatter goes wrong: powers of ten (the decimal exponent
// guessed from the binary one, the switch between notations), values that
// carry into a new leading digit (9.995 at three digits), halves of the last
// kept digit, and numbers whose digits end in zeros, each with its
// neighbouring doubles and its negative.
TEST(NumberFormat, SignificantDigitsAsPrintfWritesThemAtTheEdges) {
  std::vector<double> centres;
  for (int e = -40; e <= 40; ++e) {
    const double power = std::pow(10.0, e);
    centres.push_back(power);
    for (int digits = 1; digits <= 17; ++digits) {
      const double top = std::pow(10.0, digits);
      // Just below a carry: 9.99..95 and 9.99..9 scaled, and a half of the
      // last digit.
      centres.push_back((top - 0.5) / top * power);
      centres.push_back((top - 1) / top * power);
      centres.push_back((1 + 0.5 / top) * power);
      // Trailing zeros after one, two and many nonzero digits.
      centres.push_back(1.5 * power);
      centres.push_back(12.0 * power);
      centres.push_back((1 + 1 / top) * power);
    }
  }
  std::vector<double> values;
  for (double centre : centres) {
    double below = centre, above = centre;
    for (int step = 0; step < 3; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
    }
    for (double v : {centre, below, above, std::nextafter(centre, 0.0),
                     std::nextafter(centre, std::numeric_limits<double>::infinity())}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (double v : values) {
    for (int digits = 1; digits <= 17; ++digits) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*g", digits, v);
      ASSERT_EQ(FormatSignificant(v, digits), expected) << digits << " digits of " << v;
    }
  }
}

// What the formatter leaves in its room past the text is no part of it:
// numbers written one after the other read as each alone.
TEST(NumberFormat, WrittenNumbersFollowEachOther) {
  const double values[] = {-1.234567891e-3, 98765.4321, -0.5, 1e22, 3.0e-310, -7.25e33, 0.0};
  std::vector<char> text(std::size(values) * kNumberTextCapacity);
  char* out = text.data();
  std::string expected;
  for (double v : values) {
    out = WriteSignificant(v, kCsvSignificantDigits, out);
    *out++ = ',';
    char alone[64];
    std::snprintf(alone, sizeof alone, "%.*g,", kCsvSignificantDigits, v);
    expected += alone;
  }
  EXPECT_EQ(std::string(text.data(), out), expected);
}

TEST(NumberFormat, RoundTripIsShortestAndReadsBack) {
  for (double v : {0.1, 1e-6, 450.0, 1.0 / 24, -3.25e300}) {
    const std::string text = FormatRoundTrip(v);
    EXPECT_EQ(std::stod(text), v) << text;
  }
  EXPECT_EQ(FormatRoundTrip(0.1), "0.1");
  EXPECT_EQ(FormatRoundTrip(1e-6), "1e-06");
}

}  // namespace
}  // namespace nerola::host
