// The grouped difference quotients give every entry of a sparse Jacobian:
// a tridiagonal linear system with one corner entry, whose columns share
// groups where they share no row.
#include <gtest/gtest.h>

#include <cmath>

#include "host/simulation/sparse_jacobian.h"

namespace nerola::host {
namespace {

constexpr int kSize = 12;

// Entry (i, j) of the matrix, 0 off the pattern.
double Entry(int i, int j) {
  if (i == 0 && j == kSize - 1) return -3.0;
  if (std::abs(i - j) <= 1) return 1.0 + 10.0 * i + j;
  return 0.0;
}

class LinearSystem : public OdeSystem {
 public:
  bool Evaluate(double /*t*/, std::span<const double> y, std::span<double> ydot) override {
    for (int i = 0; i < kSize; ++i) {
      ydot[i] = 0;
      for (int j = 0; j < kSize; ++j) ydot[i] += Entry(i, j) * y[j];
    }
    return true;
  }
};

TEST(SparseJacobian, GroupedQuotientsGiveEveryEntry) {
  LinearSystem system;
  std::vector<double> y(kSize), scale(kSize, 1.0), f(kSize);
  for (int i = 0; i < kSize; ++i) y[i] = 1.0 + i;
  SparseJacobian jacobian(system, 0.0, y, scale);
  // Every third column shares no row with the others of its group.
  EXPECT_EQ(jacobian.groups(), 3);

  system.Evaluate(0.0, y, f);
  std::vector<double> values(jacobian.nonzeros());
  long evaluations = 0;
  ASSERT_TRUE(jacobian.Evaluate(0.0, y, f, values, evaluations));
  EXPECT_EQ(evaluations, jacobian.groups());
  int expected_nonzeros = 0;
  for (int j = 0; j < kSize; ++j) {
    for (int k = jacobian.column_start()[j]; k < jacobian.column_start()[j + 1]; ++k) {
      const int i = jacobian.rows()[k];
      EXPECT_NEAR(values[k], Entry(i, j), 1e-6 * std::fabs(Entry(i, j))) << i << "," << j;
    }
    for (int i = 0; i < kSize; ++i) expected_nonzeros += Entry(i, j) != 0.0 ? 1 : 0;
  }
  EXPECT_EQ(jacobian.nonzeros(), expected_nonzeros);
}

}  // namespace
}  // namespace nerola::host
