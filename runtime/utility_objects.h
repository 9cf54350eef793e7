// The four kinds of utility object that model code can keep from one
// evaluation to the next, with their contents at creation. What the fields
// mean is up to the operations that fill them; the plant's own equations
// create none of these objects.
#ifndef NEROLA_RUNTIME_UTILITY_OBJECTS_H
#define NEROLA_RUNTIME_UTILITY_OBJECTS_H

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace nerola::runtime {

// A sequence of rows, each a sequence of doubles.
using Table = std::vector<std::vector<double>>;

inline constexpr int kBufferNumberCount = 11;
inline constexpr int kMarkovIntegerCount = 3;
inline constexpr int kMarkovNumberCount = 2;
inline constexpr int kRandNumberCount = 3;

struct TBuffer {
  std::map<double, double> points;                   // ascending, unique keys
  std::array<double, kBufferNumberCount> numbers{};  // 0 at creation
};

struct TMarkov {
  std::array<int32_t, kMarkovIntegerCount> integers{};
  std::array<double, kMarkovNumberCount> numbers{};
  bool flag = true;
  Table first_table;
  Table second_table;
  int32_t last_integer = 0;
};

struct TMatrix {
  Table rows;
};

struct TRand {
  int32_t StreamNumber = 0;  // 1..32, or 0 when no number was free
  std::array<double, kRandNumberCount> numbers{};
  bool flag = true;
};

}  // namespace nerola::runtime

#endif  // NEROLA_RUNTIME_UTILITY_OBJECTS_H
