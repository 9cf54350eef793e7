#include "runtime/registries.h"

#include "frame/services.h"

namespace nerola::runtime {
namespace {

// One object, so the registries are built at load in member order and
// destroyed at unload in reverse order (RandRegistry first).
struct Registries {
  Registry<TBuffer> buffers;
  Registry<TMarkov> markovs;
  Registry<TMatrix> matrices;
  Registry<TRand> rands;
  // Running counters, kept unsigned so that wrapping past 2^31 calls is
  // defined; handed out as 32-bit signed integers.
  uint32_t buffer_counter = 0;
  uint32_t markov_counter = 0;
  uint32_t matrix_counter = 0;
  uint32_t rand_counter = 0;
};

Registries g_registries;

template <typename T>
typename Registry<T>::value_type& GetOrCreate(Registry<T>& registry, uint32_t id) {
  // try_emplace leaves the registry as it was if building the entry throws.
  return *registry.try_emplace(id).first;
}

int32_t Advance(uint32_t& counter) { return static_cast<int32_t>(counter++); }

template <typename T>
double Clear(Registry<T>& registry) {
  registry.clear();
  return 0.0;
}

}  // namespace

BufferEntry& GetBuffer(uint32_t id) { return GetOrCreate(g_registries.buffers, id); }
MarkovEntry& GetMarkov(uint32_t id) { return GetOrCreate(g_registries.markovs, id); }
MatrixEntry& GetMatrix(uint32_t id) { return GetOrCreate(g_registries.matrices, id); }

RandEntry& GetRand(uint32_t id) {
  Registry<TRand>& rands = g_registries.rands;
  if (auto it = rands.find(id); it != rands.end()) return *it;
  // Drawn before the entry exists, so the new stream does not block itself.
  TRand fresh;
  fresh.StreamNumber = NewStreamNumber();
  return *rands.emplace(id, fresh).first;
}

int32_t NextBufferNumber() { return Advance(g_registries.buffer_counter); }
int32_t NextMarkovNumber() { return Advance(g_registries.markov_counter); }
int32_t NextMatrixNumber() { return Advance(g_registries.matrix_counter); }
int32_t NextRandNumber() { return Advance(g_registries.rand_counter); }

int32_t NewStreamNumber() {
  for (int32_t candidate = 1; candidate <= kMaxRandStreams; ++candidate) {
    bool taken = false;
    for (const auto& [id, rand] : g_registries.rands) {
      if (rand.StreamNumber == candidate) {
        taken = true;
        break;
      }
    }
    if (!taken) return candidate;
  }
  frame::ReportMessage(frame::kError, kStreamLimitMessage);
  return kNoStreamNumber;
}

double ClearBuffers() { return Clear(g_registries.buffers); }
double ClearRands() { return Clear(g_registries.rands); }
double ClearMarkovs() { return Clear(g_registries.markovs); }
double ClearMatrices() { return Clear(g_registries.matrices); }

}  // namespace nerola::runtime
