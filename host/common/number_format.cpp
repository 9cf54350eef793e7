#include "host/common/number_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace nerola::host {
namespace {

// The most significant digits the scaled path writes: the scaled value and
// its halves must be doubles held exactly (below 2^52).
constexpr int kMostScaledDigits = 15;
// Powers of ten a double holds exactly, 10^0 to 10^22: one multiplication or
// division by one of them is rounded once.
constexpr int kLargestExactPowerOfTen = 22;
constexpr std::array<double, kLargestExactPowerOfTen + 1> kExactPowersOfTen = [] {
  std::array<double, kLargestExactPowerOfTen + 1> powers{};
  double p = 1.0;
  for (double& power : powers) {
    power = p;
    p *= 10.0;
  }
  return powers;
}();
// %g writes positional notation for decimal exponents from -4 up to the
// precision less one, scientific notation outside them.
constexpr int kLowestPositionalExponent = -4;
// log10(2), for a first guess of the decimal exponent from the binary one.
constexpr double kLog10Of2 = 0.30102999566398120;
constexpr int kDoubleExponentBias = 1023;
constexpr int kDoubleMantissaBits = 52;
constexpr std::uint64_t kDoubleExponentMask = 0x7ff;

// The significant digits of a value rounded to a precision, and the decimal
// exponent of the first: value ~ d1.d2...dn * 10^exponent, trailing zeros
// dropped.
struct Decimal {
  bool negative;
  int count;
  int exponent;
  char digits[kMostScaledDigits];
};

// "00" to "99": digits are made two at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

double ScaleByPowerOfTen(double value, int power) {
  return power >= 0 ? value * kExactPowersOfTen[static_cast<std::size_t>(power)]
                    : value / kExactPowersOfTen[static_cast<std::size_t>(-power)];
}

// Rounds a finite, normal `value` to `precision` significant digits as
// printf does (the exact binary value to the nearest): `value` scaled so
// that the kept digits are its integer part, in one correctly rounded
// operation, then the integer part's digits. Rounding is monotone and every
// k + 1/2 below 2^52 is a double, so the scaled value is above a half when
// the exact one is, below when it is below, and on it when the exact one is
// on it or near. That last case is left to the exact formatter, as are
// decimal exponents that need a power of ten a double does not hold.
// Returns false then.
bool RoundScaled(double value, int precision, Decimal& d) {
  const double magnitude = std::fabs(value);
  const auto biased = static_cast<int>(
      (std::bit_cast<std::uint64_t>(magnitude) >> kDoubleMantissaBits) & kDoubleExponentMask);
  // The true exponent is this guess or one more.
  int exponent = static_cast<int>(std::floor((biased - kDoubleExponentBias) * kLog10Of2));
  const double top = kExactPowersOfTen[static_cast<std::size_t>(precision)];
  double scaled = 0.0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int power = precision - 1 - exponent;
    if (power > kLargestExactPowerOfTen || power < -kLargestExactPowerOfTen) return false;
    scaled = ScaleByPowerOfTen(magnitude, power);
    if (scaled < top) break;
    ++exponent;
  }
  if (!(scaled < top)) return false;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (fraction == 0.5) return false;
  auto kept = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (kept == static_cast<std::uint64_t>(top)) {
    // 9.99... rounded up to 10.0: one digit, the exponent one up.
    kept /= 10;
    ++exponent;
  }
  if (kept < static_cast<std::uint64_t>(top) / 10) return false;
  // Exactly `precision` digits now.
  d.negative = std::signbit(value);
  d.count = precision;
  d.exponent = exponent;
  int i = precision;
  for (; i >= 2; i -= 2, kept /= 100) {
    const std::size_t pair = 2 * static_cast<std::size_t>(kept % 100);
    d.digits[i - 2] = kDigitPairs[pair];
    d.digits[i - 1] = kDigitPairs[pair + 1];
  }
  if (i == 1) d.digits[0] = static_cast<char>('0' + kept);
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return true;
}

// `d` as "%.<precision>g" writes it: positional or scientific by its
// exponent, trailing zeros dropped.
char* WriteGeneral(const Decimal& d, int precision, char* out) {
  if (d.negative) *out++ = '-';
  if (d.exponent >= kLowestPositionalExponent && d.exponent < precision) {
    if (d.exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = -1; i > d.exponent; --i) *out++ = '0';
      for (int i = 0; i < d.count; ++i) *out++ = d.digits[i];
      return out;
    }
    for (int i = 0; i <= d.exponent; ++i) *out++ = i < d.count ? d.digits[i] : '0';
    if (d.count > d.exponent + 1) {
      *out++ = '.';
      for (int i = d.exponent + 1; i < d.count; ++i) *out++ = d.digits[i];
    }
    return out;
  }
  *out++ = d.digits[0];
  if (d.count > 1) {
    *out++ = '.';
    for (int i = 1; i < d.count; ++i) *out++ = d.digits[i];
  }
  *out++ = 'e';
  *out++ = d.exponent < 0 ? '-' : '+';
  const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  if (magnitude < 10) *out++ = '0';
  return std::to_chars(out, out + 4, magnitude).ptr;
}

}  // namespace

std::string FormatRoundTrip(double value) {
  char buffer[kNumberTextCapacity];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// What printf's "%.*g" gives, in the C locale always. std::to_chars with a
// precision gives it too, but slowly, and the results files are mostly
// numbers: so the common case is rounded here, and the exact formatter is
// asked only for what that cannot settle (zero, subnormals, infinities, NaN,
// ties and near-ties, extreme exponents, many digits).
char* WriteSignificant(double value, int digits, char* out) {
  const int precision = digits > 0 ? digits : 1;
  const bool normal = std::isnormal(value);
  if (normal && precision <= kMostScaledDigits) {
    Decimal d;
    if (RoundScaled(value, precision, d)) return WriteGeneral(d, precision, out);
  }
  return std::to_chars(out, out + kNumberTextCapacity, value, std::chars_format::general, digits)
      .ptr;
}

std::string FormatSignificant(double value, int digits) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, WriteSignificant(value, digits, buffer));
}

}  // namespace nerola::host
