// Why this exists: CVODES spends a large share of a run in the serial
// vector's operations (the predictor's and corrector's linear sums above
// all), and SUNDIALS is built for the baseline x86-64, two doubles per
// instruction. These versions are also compiled for AVX2, four doubles per
// instruction, and the processor picks one when the program loads (GCC's
// function clones; elsewhere the plain version alone is built).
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
// -ffast-math, no contraction with -ffp-contract=off).
// tests/host/simulation/fast_serial_vector_test.cpp holds each operation to
// SUNDIALS' own, bit for bit.
#include "host/simulation/fast_serial_vector.h"

#include <cmath>

namespace nerola::host {
namespace {

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define NEROLA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define NEROLA_VECTOR_CLONES
#endif
#if defined(__GNUC__)
#define NEROLA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define NEROLA_ALWAYS_INLINE inline
#endif

using Real = sunrealtype;
constexpr Real kZero = 0.0;
constexpr Real kOne = 1.0;
constexpr Real kHalf = 0.5;
constexpr Real kOneAndHalf = 1.5;

NEROLA_ALWAYS_INLINE sunindextype Length(N_Vector v) { return NV_LENGTH_S(v); }
NEROLA_ALWAYS_INLINE Real* Data(N_Vector v) { return NV_DATA_S(v); }

// z[i] = f(x[i]) over x's length, as each of SUNDIALS' loops runs.
template <class F>
NEROLA_ALWAYS_INLINE void Map(N_Vector x, N_Vector z, F f) {
  const sunindextype n = Length(x);
  const Real* xd = Data(x);
  Real* zd = Data(z);
  for (sunindextype i = 0; i < n; ++i) zd[i] = f(xd[i]);
}

// z[i] = f(x[i], y[i]) over x's length.
template <class F>
NEROLA_ALWAYS_INLINE void Map(N_Vector x, N_Vector y, N_Vector z, F f) {
  const sunindextype n = Length(x);
  const Real* xd = Data(x);
  const Real* yd = Data(y);
  Real* zd = Data(z);
  for (sunindextype i = 0; i < n; ++i) zd[i] = f(xd[i], yd[i]);
}

// y <- a*x + y, with SUNDIALS' cases a = 1 and a = -1.
NEROLA_ALWAYS_INLINE void Axpy(Real a, N_Vector x, N_Vector y) {
  const sunindextype n = Length(x);
  const Real* xd = Data(x);
  Real* yd = Data(y);
  if (a == kOne) {
    for (sunindextype i = 0; i < n; ++i) yd[i] += xd[i];
  } else if (a == -kOne) {
    for (sunindextype i = 0; i < n; ++i) yd[i] -= xd[i];
  } else {
    for (sunindextype i = 0; i < n; ++i) yd[i] += a * xd[i];
  }
}

NEROLA_VECTOR_CLONES void LinearSum(Real a, N_Vector x, Real b, N_Vector y, N_Vector z) {
  if (b == kOne && z == y) return Axpy(a, x, y);
  if (a == kOne && z == x) return Axpy(b, y, x);
  if (a == kOne && b == kOne) return Map(x, y, z, [](Real u, Real v) { return u + v; });
  if (a == kOne && b == -kOne) return Map(x, y, z, [](Real u, Real v) { return u - v; });
  if (a == -kOne && b == kOne) return Map(y, x, z, [](Real u, Real v) { return u - v; });
  if (a == kOne) return Map(y, x, z, [b](Real u, Real v) { return (b * u) + v; });
  if (b == kOne) return Map(x, y, z, [a](Real u, Real v) { return (a * u) + v; });
  if (a == -kOne) return Map(y, x, z, [b](Real u, Real v) { return (b * u) - v; });
  if (b == -kOne) return Map(x, y, z, [a](Real u, Real v) { return (a * u) - v; });
  if (a == b) return Map(x, y, z, [a](Real u, Real v) { return a * (u + v); });
  if (a == -b) return Map(x, y, z, [a](Real u, Real v) { return a * (u - v); });
  Map(x, y, z, [a, b](Real u, Real v) { return (a * u) + (b * v); });
}

NEROLA_VECTOR_CLONES void Scale(Real c, N_Vector x, N_Vector z) {
  if (z == x) {
    const sunindextype n = Length(x);
    Real* xd = Data(x);
    for (sunindextype i = 0; i < n; ++i) xd[i] *= c;
  } else if (c == kOne) {
    Map(x, z, [](Real u) { return u; });
  } else if (c == -kOne) {
    Map(x, z, [](Real u) { return -u; });
  } else {
    Map(x, z, [c](Real u) { return c * u; });
  }
}

NEROLA_VECTOR_CLONES void Const(Real c, N_Vector z) {
  const sunindextype n = Length(z);
  Real* zd = Data(z);
  for (sunindextype i = 0; i < n; ++i) zd[i] = c;
}

NEROLA_VECTOR_CLONES void Abs(N_Vector x, N_Vector z) {
  Map(x, z, [](Real u) { return std::fabs(u); });
}

NEROLA_VECTOR_CLONES void Inv(N_Vector x, N_Vector z) {
  Map(x, z, [](Real u) { return kOne / u; });
}

NEROLA_ALWAYS_INLINE Real WeightedSquares(N_Vector x, N_Vector w) {
  const sunindextype n = Length(x);
  const Real* xd = Data(x);
  const Real* wd = Data(w);
  Real sum = kZero;
  for (sunindextype i = 0; i < n; ++i) {
    const Real product = xd[i] * wd[i];
    sum += product * product;
  }
  return sum;
}

NEROLA_VECTOR_CLONES Real WSqrSumLocal(N_Vector x, N_Vector w) { return WeightedSquares(x, w); }

NEROLA_VECTOR_CLONES Real WrmsNorm(N_Vector x, N_Vector w) {
  const Real mean = WeightedSquares(x, w) / static_cast<Real>(Length(x));
  return mean <= kZero ? kZero : std::sqrt(mean);
}

// m[i] = 1 where x breaks its constraint c[i] (2: > 0, 1: >= 0, -1: <= 0,
// -2: < 0), else 0; true when none is broken.
NEROLA_VECTOR_CLONES sunbooleantype ConstrMask(N_Vector c, N_Vector x, N_Vector m) {
  const sunindextype n = Length(x);
  const Real* cd = Data(c);
  const Real* xd = Data(x);
  Real* md = Data(m);
  if (md == cd || md == xd) {
    // SUNDIALS clears m[i] before it reads c[i] and x[i]: in place, so must we.
    Real broken = kZero;
    for (sunindextype i = 0; i < n; ++i) {
      md[i] = kZero;
      if (cd[i] == kZero) continue;
      if ((std::fabs(cd[i]) > kOneAndHalf && xd[i] * cd[i] <= kZero) ||
          (std::fabs(cd[i]) > kHalf && xd[i] * cd[i] < kZero)) {
        broken = md[i] = kOne;
      }
    }
    return broken == kOne ? SUNFALSE : SUNTRUE;
  }
  // Without the branches (a free entry, c[i] = 0, passes neither bound), so
  // that the loop runs in vector registers.
  sunindextype broken_count = 0;
  for (sunindextype i = 0; i < n; ++i) {
    const Real bound = std::fabs(cd[i]);
    const Real product = xd[i] * cd[i];
    const bool broken =
        ((bound > kOneAndHalf) & (product <= kZero)) | ((bound > kHalf) & (product < kZero));
    md[i] = broken ? kOne : kZero;
    broken_count += broken;
  }
  return broken_count > 0 ? SUNFALSE : SUNTRUE;
}

}  // namespace

void UseFastSerialOperations(N_Vector v) {
  N_Vector_Ops ops = v->ops;
  ops->nvlinearsum = LinearSum;
  ops->nvscale = Scale;
  ops->nvconst = Const;
  ops->nvabs = Abs;
  ops->nvinv = Inv;
  ops->nvwrmsnorm = WrmsNorm;
  ops->nvwsqrsumlocal = WSqrSumLocal;
  ops->nvconstrmask = ConstrMask;
  ops->nvconstrmasklocal = ConstrMask;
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
