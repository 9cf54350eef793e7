// Numbers as the host writes them, each formatter named by what it produces.
#ifndef NEROLA_HOST_COMMON_NUMBER_FORMAT_H
#define NEROLA_HOST_COMMON_NUMBER_FORMAT_H

#include <string>

namespace nerola::host {

// Significant digits of the results files' cells.
inline constexpr int kCsvSignificantDigits = 10;
// Significant digits of the printed tables (balances).
inline constexpr int kTableSignificantDigits = 4;

// The shortest text that reads back as the same double ("0.1", "1e-06"):
// for messages that quote a value the user gave.
std::string FormatRoundTrip(double value);

// Room for any double as either formatter writes it.
inline constexpr int kNumberTextCapacity = 32;

// "%.<digits>g": "nan" and "inf" as they come.
std::string FormatSignificant(double value, int digits);
// The same text written at `out`, which has room for kNumberTextCapacity
// characters; returns its end. No terminating zero; what lies in that room
// past the end may have been overwritten.
char* WriteSignificant(double value, int digits, char* out);

}  // namespace nerola::host

#endif  // NEROLA_HOST_COMMON_NUMBER_FORMAT_H
