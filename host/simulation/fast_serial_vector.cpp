// Why this exists: CVODES spends a large share of a run in the serial
// vector's operations (the predictor's and corrector's linear sums above
// all), and SUNDIALS is built for the baseline x86-64, two doubles per
// instruction. These versions are also compiled for AVX2, four doubles per
// instruction, where the compiler can (GCC on x86-64), and a vector gets
// those when the processor has them; elsewhere the plain version alone is
// built.
//
// Why the bits are the same: each operation takes SUNDIALS' special cases
// (6.4.1, nvector_serial.c) in the same order and computes the same
// expression per element, with the same rounding; IEEE arithmetic on each
// element does not depend on how many elements an instruction handles.
// N_VLinearSum's cases (a*x + y, x - y, c*(x + y), ...) round differently,
// so the case analysis is copied exactly, aliasing tests included. The
// reductions add their terms one after another in index order, as
// SUNDIALS' loops do: the compiler may form the products in vector
// registers but keeps the additions in order (no reassociation without
// -ffast-math, no contraction with -ffp-contract=off). The loops promise
// no separate storage (no restrict): where vectors overlap at an offset, the
// compiler's own overlap check runs them element by element, as SUNDIALS'
// run. tests/host/simulation/fast_serial_vector_test.cpp holds each
// operation to the SUNDIALS the build links, bit for bit, so a version whose
// operations differ fails there.
#include "host/simulation/fast_serial_vector.h"

#include <cmath>

namespace nerola::host {
namespace {

#if defined(__GNUC__)
#define NEROLA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define NEROLA_ALWAYS_INLINE inline
#endif

namespace baseline {
#include "host/simulation/fast_serial_vector_kernels.inc"
}  // namespace baseline

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define NEROLA_AVX2_KERNELS 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "host/simulation/fast_serial_vector_kernels.inc"
}  // namespace avx2
#pragma GCC pop_options
#endif

}  // namespace

bool ProcessorHas(VectorInstructions set) {
  switch (set) {
    case VectorInstructions::kBaseline:
      return true;
    case VectorInstructions::kAvx2:
#ifdef NEROLA_AVX2_KERNELS
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

void UseFastSerialOperations(N_Vector v, VectorInstructions set) {
#ifdef NEROLA_AVX2_KERNELS
  if (set == VectorInstructions::kAvx2) return avx2::Install(v->ops);
#endif
  (void)set;
  baseline::Install(v->ops);
}

void UseFastSerialOperations(N_Vector v) {
  static const VectorInstructions best = ProcessorHas(VectorInstructions::kAvx2)
                                             ? VectorInstructions::kAvx2
                                             : VectorInstructions::kBaseline;
  UseFastSerialOperations(v, best);
}

N_Vector NewFastSerialVector(sunindextype length, SUNContext context) {
  N_Vector v = N_VNew_Serial(length, context);
  if (v != nullptr) UseFastSerialOperations(v);
  return v;
}

N_Vector MakeFastSerialVector(sunindextype length, sunrealtype* data, SUNContext context) {
  N_Vector v = N_VMake_Serial(length, data, context);
  if (v != nullptr) UseFastSerialOperations(v);
  return v;
}

}  // namespace nerola::host
