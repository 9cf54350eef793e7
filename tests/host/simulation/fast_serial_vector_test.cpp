// Our serial vector operations against SUNDIALS' own, bit for bit (a NaN's
// sign and payload aside, see SameValue): every special case and aliasing
// pattern the operations distinguish, lengths around the vector width,
// values with signed zeros, subnormals, infinities and NaNs, and magnitudes
// far enough apart that a sum in another order rounds differently.
#include "host/simulation/fast_serial_vector.h"

#include <gtest/gtest.h>
#include <sundials/sundials_context.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace nerola::host {
namespace {

using Real = sunrealtype;
constexpr Real kInf = std::numeric_limits<Real>::infinity();
constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real kSubnormal = std::numeric_limits<Real>::denorm_min() * 12345;

// Around the widths of the vector loops (2, 4, unrolled) and the plant's 114.
constexpr std::array<sunindextype, 16> kLengths = {0, 1,  2,  3,  4,  5,  7,  8,
                                                   9, 15, 16, 17, 31, 33, 64, 114};
// Every case of N_VLinearSum and N_VScale (1, -1, a == b, a == -b, other)
// and values that are none of them.
constexpr std::array<Real, 11> kCoefficients = {1.0, -1.0, 0.0,  -0.0, 2.5,       -2.5,
                                                0.3, -0.3, kInf, kNaN, kSubnormal};

// The same bits, or both NaN: where two NaNs meet (0*inf + NaN), IEEE
// leaves open which one's sign and payload the result carries, and the
// compiler's operand order decides (the optimised builds agree, an
// unoptimised one need not). Every number, zero and infinity must match to
// the bit.
bool SameValue(Real ours, Real theirs) {
  return std::bit_cast<std::uint64_t>(ours) == std::bit_cast<std::uint64_t>(theirs) ||
         (std::isnan(ours) && std::isnan(theirs));
}

// Random values with special values mixed in (one in eight), or ordinary
// ones: finite, nonzero, over a few decades, where a sum taken in another
// order, or terms formed another way, differ in their last bits.
class Values {
 public:
  Values(std::uint64_t seed, bool specials) : random_(seed), specials_(specials) {}
  Real Next() {
    static constexpr std::array<Real, 9> kSpecial = {0.0,   -0.0, kSubnormal, -kSubnormal, kInf,
                                                     -kInf, kNaN, 1.0,        -1.0};
    constexpr int kOneInSpecial = 8;
    constexpr int kWideExponent = 100, kOrdinaryExponent = 8;
    if (specials_ && std::uniform_int_distribution<int>(0, kOneInSpecial - 1)(random_) == 0)
      return kSpecial[std::uniform_int_distribution<size_t>(0, kSpecial.size() - 1)(random_)];
    const int exponent = specials_ ? kWideExponent : kOrdinaryExponent;
    const Real mantissa = std::uniform_real_distribution<Real>(0.5, 1.0)(random_);
    const Real sign = std::bernoulli_distribution(0.5)(random_) ? 1.0 : -1.0;
    return sign *
           std::ldexp(mantissa, std::uniform_int_distribution<int>(-exponent, exponent)(random_));
  }
  std::vector<Real> Vector(sunindextype n) {
    std::vector<Real> v(static_cast<size_t>(n));
    for (Real& x : v) x = Next();
    return v;
  }

 private:
  std::mt19937_64 random_;
  bool specials_;
};

class Context {
 public:
  Context() { SUNContext_Create(nullptr, &context_); }
  ~Context() { SUNContext_Free(&context_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  operator SUNContext() const { return context_; }

 private:
  SUNContext context_ = nullptr;
};

// The same contents twice: as SUNDIALS' vectors and as ours for one
// instruction set (clones of one of ours, as CVODES makes its vectors).
// Roles name slots, so two roles on one slot pass one vector twice.
class Operands {
 public:
  static constexpr int kSlots = 3;
  Operands(SUNContext context, VectorInstructions set,
           std::array<std::vector<Real>, kSlots> contents)
      : theirs_data_(std::move(contents)) {
    const auto n = static_cast<sunindextype>(theirs_data_[0].size());
    N_Vector like = N_VNew_Serial(n, context);
    UseFastSerialOperations(like, set);
    for (int s = 0; s < kSlots; ++s) {
      theirs_[s] = N_VMake_Serial(n, theirs_data_[s].data(), context);
      ours_[s] = N_VClone(like);
      std::copy(theirs_data_[s].begin(), theirs_data_[s].end(),
                N_VGetArrayPointer_Serial(ours_[s]));
    }
    N_VDestroy(like);
  }
  ~Operands() {
    for (int s = 0; s < kSlots; ++s) {
      N_VDestroy(theirs_[s]);
      N_VDestroy(ours_[s]);
    }
  }
  Operands(const Operands&) = delete;
  Operands& operator=(const Operands&) = delete;

  N_Vector theirs(int slot) const { return theirs_[slot]; }
  N_Vector ours(int slot) const { return ours_[slot]; }

  // Every element of every slot, bit for bit.
  void ExpectSameContents(const std::string& what) const {
    for (int s = 0; s < kSlots; ++s) {
      const Real* t = N_VGetArrayPointer_Serial(theirs_[s]);
      const Real* o = N_VGetArrayPointer_Serial(ours_[s]);
      for (size_t i = 0; i < theirs_data_[s].size(); ++i) {
        if (!SameValue(o[i], t[i])) {
          ADD_FAILURE() << what << ": slot " << s << "[" << i << "] is " << o[i]
                        << ", SUNDIALS gives " << t[i];
          return;
        }
      }
    }
  }

 private:
  std::array<std::vector<Real>, kSlots> theirs_data_;
  std::array<N_Vector, kSlots> theirs_{}, ours_{};
};

void ExpectSameValue(Real ours, Real theirs, const std::string& what) {
  EXPECT_TRUE(SameValue(ours, theirs)) << what << ": " << ours << ", SUNDIALS gives " << theirs;
}

// Which slot each operand of an operation takes.
struct Aliasing {
  const char* name;
  std::array<int, 3> slot;
};

std::string Describe(const char* op, sunindextype n, const Aliasing& aliasing, Real a = 0,
                     Real b = 0) {
  std::ostringstream s;
  s << op << " n=" << n << " " << aliasing.name << " a=" << a << " b=" << b;
  return s.str();
}

// Runs `op` (given one vector per role) on SUNDIALS' vectors and ours for
// both kinds of values, every length and aliasing pattern, with fresh
// contents, and compares the vectors and the results.
template <class Op>
void Compare(VectorInstructions set, const char* name, std::span<const Aliasing> aliasings, Op op,
             Real a = 0, Real b = 0, std::uint64_t seed = 1) {
  Context context;
  for (const bool specials : {true, false}) {
    Values values(seed, specials);
    for (const sunindextype n : kLengths) {
      for (const Aliasing& aliasing : aliasings) {
        Operands operands(context, set, {values.Vector(n), values.Vector(n), values.Vector(n)});
        const auto& s = aliasing.slot;
        const Real theirs = op(operands.theirs(s[0]), operands.theirs(s[1]), operands.theirs(s[2]));
        const Real ours = op(operands.ours(s[0]), operands.ours(s[1]), operands.ours(s[2]));
        const std::string what = Describe(name, n, aliasing, a, b) + (specials ? "" : " ordinary");
        ExpectSameValue(ours, theirs, what);
        operands.ExpectSameContents(what);
      }
    }
  }
}

TEST(FastSerialVector, ClonesCarryOurOperations) {
  Context context;
  N_Vector like = NewFastSerialVector(3, context);
  N_Vector clone = N_VClone(like);
  const N_Vector_Ops ops = clone->ops;
  EXPECT_NE(ops->nvlinearsum, N_VLinearSum_Serial);
  EXPECT_NE(ops->nvscale, N_VScale_Serial);
  EXPECT_NE(ops->nvconst, N_VConst_Serial);
  EXPECT_NE(ops->nvabs, N_VAbs_Serial);
  EXPECT_NE(ops->nvinv, N_VInv_Serial);
  EXPECT_NE(ops->nvwrmsnorm, N_VWrmsNorm_Serial);
  EXPECT_NE(ops->nvwsqrsumlocal, N_VWSqrSumLocal_Serial);
  EXPECT_NE(ops->nvconstrmask, N_VConstrMask_Serial);
  EXPECT_NE(ops->nvconstrmasklocal, N_VConstrMask_Serial);
  // The widest set the processor has.
  if (ProcessorHas(VectorInstructions::kAvx2)) {
    N_Vector wide = N_VNew_Serial(3, context);
    UseFastSerialOperations(wide, VectorInstructions::kAvx2);
    EXPECT_EQ(ops->nvlinearsum, wide->ops->nvlinearsum);
    N_VDestroy(wide);
  }
  N_VDestroy(clone);
  N_VDestroy(like);
}

// Each comparison runs for each instruction set the processor has.
class FastSerialVectorFor : public testing::TestWithParam<VectorInstructions> {
 protected:
  void SetUp() override {
    if (!ProcessorHas(GetParam())) GTEST_SKIP() << "the processor lacks this instruction set";
  }
};

INSTANTIATE_TEST_SUITE_P(Sets, FastSerialVectorFor,
                         testing::Values(VectorInstructions::kBaseline, VectorInstructions::kAvx2),
                         [](const testing::TestParamInfo<VectorInstructions>& info) {
                           return info.param == VectorInstructions::kAvx2 ? "Avx2" : "Baseline";
                         });

// x, y, z: apart, and each way N_VLinearSum tells apart (z == y and z == x
// are its in-place sums).
constexpr std::array<Aliasing, 5> kThreeOperands = {{{"apart", {0, 1, 2}},
                                                     {"z=x", {0, 1, 0}},
                                                     {"z=y", {0, 1, 1}},
                                                     {"x=y", {0, 0, 2}},
                                                     {"x=y=z", {0, 0, 0}}}};
constexpr std::array<Aliasing, 2> kInPlace = {{{"apart", {0, 1, 2}}, {"z=x", {0, 0, 2}}}};

TEST_P(FastSerialVectorFor, LinearSumMatchesEveryCoefficientCase) {
  std::uint64_t seed = 1;
  for (const Real a : kCoefficients) {
    for (const Real b : kCoefficients) {
      Compare(
          GetParam(), "N_VLinearSum", kThreeOperands,
          [a, b](N_Vector x, N_Vector y, N_Vector z) {
            N_VLinearSum(a, x, b, y, z);
            return 0.0;
          },
          a, b, ++seed);
    }
  }
}

// Vectors whose data overlap one or two elements apart (no CVODES vector
// does, but N_VMake_Serial allows it): the loops run element by element,
// each reading what the one before wrote, as SUNDIALS' do.
TEST_P(FastSerialVectorFor, OverlappingDataRunsInSundialsOrder) {
  struct Case {
    const char* name;
    void (*op)(N_Vector x, N_Vector z);
  };
  const Case cases[] = {
      {"z += a*x", [](N_Vector x, N_Vector z) { N_VLinearSum(0.7, x, 1.0, z, z); }},
      {"z = a*x - z", [](N_Vector x, N_Vector z) { N_VLinearSum(0.7, x, -1.0, z, z); }},
      {"z = a*x + b*z", [](N_Vector x, N_Vector z) { N_VLinearSum(0.7, x, -0.3, z, z); }},
      {"z = c*x", [](N_Vector x, N_Vector z) { N_VScale(0.7, x, z); }},
  };
  // z from element 2 of the storage, x from element 2 + offset.
  constexpr sunindextype kZStart = 2;
  Context context;
  Values values(77, false);
  for (const Case& c : cases) {
    for (const sunindextype n : kLengths) {
      for (const sunindextype offset : {-2, -1, 1, 2}) {
        const std::vector<Real> start = values.Vector(n + 2 * kZStart);
        std::vector<Real> theirs = start, ours = start;
        const N_Vector tx = N_VMake_Serial(n, theirs.data() + kZStart + offset, context);
        const N_Vector tz = N_VMake_Serial(n, theirs.data() + kZStart, context);
        const N_Vector ox = N_VMake_Serial(n, ours.data() + kZStart + offset, context);
        const N_Vector oz = N_VMake_Serial(n, ours.data() + kZStart, context);
        UseFastSerialOperations(ox, GetParam());
        UseFastSerialOperations(oz, GetParam());
        c.op(tx, tz);
        c.op(ox, oz);
        for (size_t i = 0; i < start.size(); ++i) {
          ASSERT_TRUE(SameValue(ours[i], theirs[i]))
              << c.name << " x at z" << (offset > 0 ? "+" : "") << offset << " n=" << n
              << ": storage[" << i << "] is " << ours[i] << ", SUNDIALS gives " << theirs[i];
        }
        for (const N_Vector v : {tx, tz, ox, oz}) N_VDestroy(v);
      }
    }
  }
}

TEST_P(FastSerialVectorFor, ElementwiseOperationsMatch) {
  struct Case {
    const char* name;
    std::function<void(Real, N_Vector, N_Vector)> op;
  };
  const Case cases[] = {
      {"N_VScale", [](Real c, N_Vector x, N_Vector z) { N_VScale(c, x, z); }},
      {"N_VConst", [](Real c, N_Vector, N_Vector z) { N_VConst(c, z); }},
      {"N_VAbs", [](Real, N_Vector x, N_Vector z) { N_VAbs(x, z); }},
      {"N_VInv", [](Real, N_Vector x, N_Vector z) { N_VInv(x, z); }},
  };
  std::uint64_t seed = 1000;
  for (const Case& c : cases) {
    for (const Real coefficient : kCoefficients) {
      Compare(
          GetParam(), c.name, kInPlace,
          [&](N_Vector x, N_Vector z, N_Vector) {
            c.op(coefficient, x, z);
            return 0.0;
          },
          coefficient, 0, ++seed);
    }
  }
}

TEST_P(FastSerialVectorFor, WeightedNormsSumInSundialsOrder) {
  constexpr std::array<Aliasing, 2> kPairs = {{{"apart", {0, 1, 2}}, {"w=x", {0, 0, 2}}}};
  Compare(GetParam(), "N_VWrmsNorm", kPairs,
          [](N_Vector x, N_Vector w, N_Vector) { return N_VWrmsNorm(x, w); });
  Compare(GetParam(), "N_VWSqrSumLocal", kPairs,
          [](N_Vector x, N_Vector w, N_Vector) { return N_VWSqrSumLocal(x, w); });
}

TEST_P(FastSerialVectorFor, ConstraintMaskMatches) {
  // c, x, m apart, and m on c or x (SUNDIALS clears m[i] before reading).
  constexpr std::array<Aliasing, 3> kMasks = {
      {{"apart", {0, 1, 2}}, {"m=c", {0, 1, 0}}, {"m=x", {0, 1, 1}}}};
  constexpr std::array<Real, 12> kConstraints = {0.0, -0.0, 1.0,  -1.0, 2.0,  -2.0,
                                                 0.5, 1.5,  -1.5, 3.0,  kNaN, kInf};
  Context context;
  Values values(99, true);
  std::mt19937_64 random(5);
  for (const sunindextype n : kLengths) {
    for (const Aliasing& aliasing : kMasks) {
      for (int repeat = 0; repeat < 4; ++repeat) {
        std::vector<Real> c(static_cast<size_t>(n));
        for (Real& v : c)
          v = kConstraints[std::uniform_int_distribution<size_t>(0,
                                                                 kConstraints.size() - 1)(random)];
        Operands operands(context, GetParam(), {c, values.Vector(n), values.Vector(n)});
        const auto& s = aliasing.slot;
        const sunbooleantype theirs =
            N_VConstrMask(operands.theirs(s[0]), operands.theirs(s[1]), operands.theirs(s[2]));
        const sunbooleantype ours =
            N_VConstrMask(operands.ours(s[0]), operands.ours(s[1]), operands.ours(s[2]));
        const std::string what = Describe("N_VConstrMask", n, aliasing);
        EXPECT_EQ(ours, theirs) << what;
        operands.ExpectSameContents(what);
      }
    }
  }
}

}  // namespace
}  // namespace nerola::host
