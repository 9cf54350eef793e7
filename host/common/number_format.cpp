#include "host/common/number_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
constexpr int kDoubleExponentBias = 1023;
constexpr int kDoubleMantissaBits = 52;
constexpr std::uint64_t kDoubleExponentMask = 0x7ff;

// Powers of ten as integers, for the bounds of a kept integer of so many digits.
constexpr std::array<std::uint64_t, kMostScaledDigits + 2> kIntegerPowersOfTen = [] {
  std::array<std::uint64_t, kMostScaledDigits + 2> powers{};
  std::uint64_t p = 1;
  for (std::uint64_t& power : powers) {
    power = p;
    p *= 10;
  }
  return powers;
}();

// A kept integer's digits are made into the first 16 bytes of a zeroed
// buffer, ending at the 16th: the text is then laid out with copies of a
// fixed 16 bytes (one move each), which may read past the digits into the
// buffer's tail and write past the text's end into the caller's room.
constexpr int kDigitBlock = 16;
constexpr int kHalfBlock = 8;
constexpr std::uint64_t kHalfBlockScale = 100000000;  // 10^8
constexpr std::uint32_t kQuarterBlockScale = 10000;   // 10^4
constexpr int kDigitBufferSize = 2 * kDigitBlock;
constexpr std::uint64_t kAsciiZeros = 0x3030303030303030;
// Up to this many digits, the half of them above the last eight is below 100.
constexpr int kMostDigitsWithTwoHigh = 10;

// "00" to "99", for the exponent and short blocks of digits.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Eight digits of `n` (below 10^8) as eight characters in one word, in text
// order on a little-endian machine, without a division per digit: the two
// halves of four digits side by side in 32-bit lanes, split into pairs by a
// multiplication with 2^20 / 100 rounded up (exact below 10^4), the pairs
// into digits by one with 2^10 / 10 rounded up (exact below 100), each lane
// at once.
[[gnu::always_inline]] inline std::uint64_t EightDigits(std::uint32_t n) {
  const std::uint64_t merged =
      (n / kQuarterBlockScale) | (static_cast<std::uint64_t>(n % kQuarterBlockScale) << 32);
  const std::uint64_t hundreds_mask = (std::uint64_t{0x7f} << 32) | 0x7f;
  const std::uint64_t high_pairs = ((merged * 10486) >> 20) & hundreds_mask;
  const std::uint64_t low_pairs = merged - 100 * high_pairs;
  const std::uint64_t pairs = (low_pairs << 16) | high_pairs;
  const std::uint64_t tens_mask = 0x000f000f000f000f;
  std::uint64_t digits = ((pairs * 103) >> 10) & tens_mask;
  digits |= (pairs - 10 * digits) << 8;
  return digits + kAsciiZeros;
}

// The 16 digits of `n` (below 10^16) at `out`, or as many as it has at their
// end: of the high half, two digits only where it is below 100 (up to
// kMostDigitsWithTwoHigh digits: `at_most_ten` says so, when compiled for the
// results files' precision), the rest of `out` as it was.
// Inlined: the formatter's every number comes through here.
template <class AtMostTen>
[[gnu::always_inline]] inline void SixteenDigits(std::uint64_t n, AtMostTen at_most_ten,
                                                 char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto high = static_cast<std::uint32_t>(n / kHalfBlockScale);
    const std::uint64_t low = EightDigits(static_cast<std::uint32_t>(n % kHalfBlockScale));
    std::memcpy(out + kHalfBlock, &low, sizeof low);
    if (!at_most_ten && high >= 100) {
      const std::uint64_t high_digits = EightDigits(high);
      std::memcpy(out, &high_digits, sizeof high_digits);
    } else if (high > 0) {
      std::memcpy(out + kHalfBlock - 2, &kDigitPairs[2 * static_cast<std::size_t>(high)], 2);
    }
  } else {
    for (int i = kDigitBlock - 1; i >= 0; --i, n /= 10) out[i] = static_cast<char>('0' + n % 10);
  }
}

// How many of the 16 digits at `digits` are zeros at the end (the first of
// them is not zero).
[[gnu::always_inline]] inline int TrailingZeros(const char* digits) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t high, low;
    std::memcpy(&high, digits, sizeof high);
    std::memcpy(&low, digits + kHalfBlock, sizeof low);
    // The last digits are the high bytes; a zero digit xors to a zero byte.
    low ^= kAsciiZeros;
    if (low != 0) return std::countl_zero(low) / 8;
    return kHalfBlock + std::countl_zero(high ^ kAsciiZeros) / 8;
  } else {
    int zeros = 0;
    while (zeros < kDigitBlock - 1 && digits[kDigitBlock - 1 - zeros] == '0') ++zeros;
    return zeros;
  }
}

void Copy16(char* to, const char* from) { std::memcpy(to, from, kDigitBlock); }

double ScaleByPowerOfTen(double value, int power) {
  return power >= 0 ? value * kExactPowersOfTen[static_cast<std::size_t>(power)]
                    : value / kExactPowersOfTen[static_cast<std::size_t>(-power)];
}

// The decimal exponent of 2^binary_exponent rounded down, for |binary_exponent|
// up to 1650: log10(2) as 78913 / 2^18, close enough that no product lands on
// the wrong side of an integer there.
int FloorLog10OfPowerOfTwo(int binary_exponent) { return (binary_exponent * 78913) >> 18; }

// Writes a finite, normal `value` rounded to `precision` significant digits
// as "%.<precision>g" does (the exact binary value to the nearest), or
// returns null. The value is scaled so that the kept digits are its integer
// part, in one correctly rounded operation, then the integer part's digits
// are written. Rounding is monotone and every k + 1/2 below 2^52 is a double,
// so the scaled value is above a half when the exact one is, below when it is
// below, and on it when the exact one is on it or near. That last case is left
// to the exact formatter, as are decimal exponents that need a power of ten a
// double does not hold.
// `Precision` is an int, or a constant of one for the results files' own
// precision: the bounds, the notation's limits and the digits' place are
// then known when compiled.
template <class Precision>
char* WriteScaled(double value, Precision precision, char* out) {
  const double magnitude = std::fabs(value);
  const auto biased = static_cast<int>(
      (std::bit_cast<std::uint64_t>(magnitude) >> kDoubleMantissaBits) & kDoubleExponentMask);
  // The true exponent is this guess or one more.
  int exponent = FloorLog10OfPowerOfTwo(biased - kDoubleExponentBias);
  const double top = kExactPowersOfTen[static_cast<std::size_t>(precision)];
  double scaled = 0.0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int power = precision - 1 - exponent;
    if (power > kLargestExactPowerOfTen || power < -kLargestExactPowerOfTen) return nullptr;
    scaled = ScaleByPowerOfTen(magnitude, power);
    if (scaled < top) break;
    ++exponent;
  }
  if (!(scaled < top)) return nullptr;
  // Below 2^52 and positive: the conversion is the floor, the difference exact.
  const auto whole = static_cast<std::uint64_t>(scaled);
  const double fraction = scaled - static_cast<double>(whole);
  if (fraction == 0.5) return nullptr;
  std::uint64_t kept = whole + (fraction > 0.5 ? 1 : 0);
  const std::uint64_t integer_top = kIntegerPowersOfTen[static_cast<std::size_t>(precision)];
  if (kept == integer_top) {
    // 9.99... rounded up to 10.0: one digit, the exponent one up.
    kept /= 10;
    ++exponent;
  }
  if (kept < kIntegerPowersOfTen[static_cast<std::size_t>(precision) - 1]) return nullptr;

  // Exactly `precision` digits now, the last of the 16 made, trailing zeros
  // dropped from those shown.
  char buffer[kDigitBufferSize] = {};
  if constexpr (std::is_same_v<Precision, int>) {
    SixteenDigits(kept, precision <= kMostDigitsWithTwoHigh, buffer);
  } else {
    SixteenDigits(kept, std::bool_constant<Precision::value <= kMostDigitsWithTwoHigh>(), buffer);
  }
  const char* const digits = buffer + kDigitBlock - precision;
  const int count = precision - TrailingZeros(buffer);

  if (std::signbit(value)) *out++ = '-';
  if (exponent >= kLowestPositionalExponent && exponent < precision) {
    if (exponent < 0) {
      // "0.", the zeros after the point (three at most), the digits.
      std::memcpy(out, "0.000", 5);
      const int lead = 1 - exponent;
      Copy16(out + lead, digits);
      return out + lead + count;
    }
    // The integer part (all of it among the digits), then the rest after a point.
    const int integer_digits = exponent + 1;
    Copy16(out, digits);
    if (count <= integer_digits) return out + integer_digits;
    out[integer_digits] = '.';
    Copy16(out + integer_digits + 1, digits + integer_digits);
    return out + count + 1;
  }
  out[0] = digits[0];
  out += 1;
  if (count > 1) {
    out[0] = '.';
    Copy16(out + 1, digits + 1);
    out += count;
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  // Two digits: the power of ten was one a double holds, so the exponent is
  // below 100.
  const int decimal_magnitude = exponent < 0 ? -exponent : exponent;
  const std::size_t pair = 2 * static_cast<std::size_t>(decimal_magnitude);
  out[0] = kDigitPairs[pair];
  out[1] = kDigitPairs[pair + 1];
  return out + 2;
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
  if (normal && precision == kCsvSignificantDigits) {
    if (char* end = WriteScaled(value, std::integral_constant<int, kCsvSignificantDigits>(), out))
      return end;
  } else if (normal && precision <= kMostScaledDigits) {
    if (char* end = WriteScaled(value, precision, out)) return end;
  }
  return std::to_chars(out, out + kNumberTextCapacity, value, std::chars_format::general, digits)
      .ptr;
}

std::string FormatSignificant(double value, int digits) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, WriteSignificant(value, digits, buffer));
}

}  // namespace nerola::host
