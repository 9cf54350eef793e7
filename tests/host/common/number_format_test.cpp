// The results files' numbers: the fast formatter must write what "%.10g"
// wrote, so that files stay the same to the byte.
#include "host/common/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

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
