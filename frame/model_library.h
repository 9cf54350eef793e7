// What one model library tells the frame about itself: its identifier, its
// array sizes and its four entry points. Each model library defines exactly
// one `kModelLibrary`; the frame's exports (_SetPath, _GetID, _Create) are
// built from it.
#ifndef NEROLA_FRAME_MODEL_LIBRARY_H
#define NEROLA_FRAME_MODEL_LIBRARY_H

#include <cstddef>
#include <cstdint>

#include "frame/fp_environment.h"
#include "frame/model_instance.h"

namespace nerola::frame {

// Element counts of the eleven arrays, in the record's field order.
struct ArrayCounts {
  int32_t params;
  int32_t indep_vars;
  int32_t input_vars;
  int32_t output_vars;
  int32_t alg_vars;
  int32_t states;
  int32_t derivatives;
  int32_t prev_vars;
  int32_t extra_vars;
  int32_t records20;
  int32_t records24;
};

struct ModelLibrary {
  const char16_t* identifier;  // static, null-terminated UTF-16
  ArrayCounts counts;
  ModelEntryPoint compute_initial;
  ModelEntryPoint compute_state;
  ModelEntryPoint compute_output;
  ModelEntryPoint compute_final;
  // Bytes of one instance's allocation: the record, then whatever state the
  // library keeps per instance (see instance_state.h).
  std::size_t instance_bytes = sizeof(ModelInstance);
};

// `Entry` run in the floating-point environment the results were verified
// in, the caller's restored on return (fp_environment.h). The record holds
// these, so the kernel's settings never reach the model's arithmetic.
template <ModelEntryPoint Entry>
int32_t InVerifiedFpEnvironment(ModelInstance* instance) {
  const VerifiedFpEnvironment environment;
  return Entry(instance);
}

// The entry point of a model that has nothing to compute at that point of
// the run (e.g. the boundary models' ComputeFinal): returns 0.
int32_t ComputeNothing(ModelInstance* instance);

// Defined once in every model library.
extern const ModelLibrary kModelLibrary;

// Builds a fresh record for `library` (in an allocation of its
// instance_bytes, all zero): private copies of the version
// and kind texts, counts, zeroed arrays (null for a zero count), entry points.
// Returns null if the record itself cannot be allocated.
ModelInstance* CreateInstance(const ModelLibrary& library);

}  // namespace nerola::frame

#endif  // NEROLA_FRAME_MODEL_LIBRARY_H
