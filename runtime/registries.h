// Library-wide registries of utility objects, keyed by a 32-bit unsigned
// identifier, plus one running counter per family.
//
// Get* returns the entry for an identifier, creating it with its contents at
// creation on first use; the entry (identifier and object) stays valid until
// its registry is cleared. A new random-number stream draws the smallest free
// stream number in 1..32, or 0 after an Error message when all are held.
// ComputeFinal clears the registries; nothing resets the counters.
//
// Not synchronised: calls into one library must not overlap.
#ifndef NEROLA_RUNTIME_REGISTRIES_H
#define NEROLA_RUNTIME_REGISTRIES_H

#include <cstdint>
#include <map>

#include "runtime/utility_objects.h"

namespace nerola::runtime {

// Number of independent random-number streams a run may hold.
inline constexpr int32_t kMaxRandStreams = 32;
// Stream number of a stream created while all numbers were held.
inline constexpr int32_t kNoStreamNumber = 0;
inline constexpr char kStreamLimitMessage[] =
    "Maximum number (32) of independent RNG streams exceeded";
static_assert(kMaxRandStreams == 32, "kStreamLimitMessage states the limit");

template <typename T>
using Registry = std::map<uint32_t, T>;
using BufferEntry = Registry<TBuffer>::value_type;
using MarkovEntry = Registry<TMarkov>::value_type;
using MatrixEntry = Registry<TMatrix>::value_type;
using RandEntry = Registry<TRand>::value_type;

BufferEntry& GetBuffer(uint32_t id);
MarkovEntry& GetMarkov(uint32_t id);
MatrixEntry& GetMatrix(uint32_t id);
// An existing stream keeps its number; only a new one draws a number.
RandEntry& GetRand(uint32_t id);

// Each returns its family's counter before the call: 0, 1, 2, ...
int32_t NextBufferNumber();
int32_t NextMarkovNumber();
int32_t NextMatrixNumber();
int32_t NextRandNumber();

// The smallest number in 1..kMaxRandStreams that no registered stream holds;
// kNoStreamNumber, after an Error message, when every number is held.
int32_t NewStreamNumber();

// Each empties its registry, destroying the objects, and returns 0.0.
double ClearBuffers();
double ClearRands();
double ClearMarkovs();
double ClearMatrices();

}  // namespace nerola::runtime

#endif  // NEROLA_RUNTIME_REGISTRIES_H
