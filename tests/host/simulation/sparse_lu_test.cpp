// The sparse LU factors against a dense solve, on patterns that exercise the
// block triangular form, the off-diagonal blocks and row pivots; refactoring
// with new values, new pivots when one becomes small, and singular matrices.
#include "host/simulation/sparse_lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace nerola::host {
namespace {

// A matrix given densely; zeros are outside the pattern.
using Dense = std::vector<std::vector<double>>;

struct Compressed {
  std::vector<int> column_start{0}, rows;
  std::vector<double> values;
};

// The pattern holds every entry that is not zero in `pattern`; the values
// are those of `values` (zero where `values` has none).
Compressed Compress(const Dense& pattern, const Dense& values) {
  Compressed c;
  const std::size_t n = pattern.size();
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      if (pattern[i][j] == 0.0) continue;
      c.rows.push_back(static_cast<int>(i));
      c.values.push_back(values[i][j]);
    }
    c.column_start.push_back(static_cast<int>(c.rows.size()));
  }
  return c;
}

std::vector<double> Multiply(const Dense& a, const std::vector<double>& x) {
  std::vector<double> y(a.size(), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < a.size(); ++j) y[i] += a[i][j] * x[j];
  }
  return y;
}

// Factors `a`, solves for a known solution and compares.
void ExpectSolves(SparseLu& lu, const Dense& a, const Compressed& c) {
  ASSERT_TRUE(lu.Factor(c.values));
  std::vector<double> x(a.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 1.0 + static_cast<double>(i % 7) - 3.0;
  std::vector<double> b = Multiply(a, x);
  lu.Solve(b);
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(b[i], x[i], 1e-9) << "x[" << i << "]";
}

// Three diagonal blocks coupled upwards only (block upper triangular once
// permuted), rows and columns shuffled, one block with a zero diagonal
// that needs row pivots.
Dense BlockTriangular(unsigned seed) {
  const int n = 12;
  Dense a(n, std::vector<double>(n, 0.0));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  const int block_of[n] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const bool same = block_of[i] == block_of[j];
      const bool above = block_of[i] < block_of[j];
      if ((same && (i == j || random() % 2 == 0)) || (above && random() % 3 == 0)) {
        a[i][j] = value(random);
      }
    }
    a[i][i] += (i == 5 ? 0.0 : 4.0);  // diagonals dominate, but one
  }
  a[5][5] = 0.0;  // a zero diagonal in the middle block
  a[5][4] = 3.0;
  a[4][5] = 3.0;
  // Shuffle rows and columns so that the blocks must be found.
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = (i * 5 + 3) % n;
  Dense shuffled(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) shuffled[i][j] = a[order[i]][order[j]];
  }
  return shuffled;
}

TEST(SparseLu, SolvesBlockTriangularMatricesAndRefactors) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    const Dense a = BlockTriangular(seed);
    // The Newton matrix's pattern: the Jacobian's and the diagonal, where
    // the Jacobian may hold an explicit zero.
    Dense pattern = a;
    for (std::size_t i = 0; i < a.size(); ++i) pattern[i][i] = 1.0;
    const Compressed c = Compress(pattern, a);
    SparseLu lu(c.column_start, c.rows);
    ExpectSolves(lu, a, c);
    EXPECT_EQ(lu.pivot_orderings(), 1);
    EXPECT_GE(lu.blocks(), 3u);  // at least the three built in
    // The same pattern with new values: I - gamma * A for a few gamma, as
    // the integrator's Newton matrix changes with its step.
    for (double gamma : {0.1, 0.5, 2.0}) {
      Dense m = a;
      for (std::size_t i = 0; i < m.size(); ++i) {
        for (std::size_t j = 0; j < m.size(); ++j) m[i][j] = (i == j ? 1.0 : 0.0) - gamma * a[i][j];
      }
      const Compressed cm = Compress(pattern, m);
      ExpectSolves(lu, m, cm);
    }
  }
}

TEST(SparseLu, NewPivotsWhenOneBecomesSmall) {
  // [[2 1] [1 1]] keeps its diagonal; with the first entry 1e-12 the old
  // pivot is useless and the rows must swap.
  Dense a = {{2.0, 1.0}, {1.0, 1.0}};
  const Compressed c = Compress(a, a);
  SparseLu lu(c.column_start, c.rows);
  ExpectSolves(lu, a, c);
  EXPECT_EQ(lu.pivot_orderings(), 1);
  a[0][0] = 1e-12;
  ExpectSolves(lu, a, Compress(a, a));
  EXPECT_EQ(lu.pivot_orderings(), 2);
  // And a harmless change keeps the pivots it has.
  a[1][1] = 3.0;
  ExpectSolves(lu, a, Compress(a, a));
  EXPECT_EQ(lu.pivot_orderings(), 2);
}

// The kept pivot's test is KLU's: in the rows as KLU scaled them when it
// chose the pivots (by their largest entry), a pivot below 0.001 of the
// largest entry under it sends the matrix back for new pivots. Rows scaled
// by powers of two keep every figure exact, so the cases sit on the
// threshold itself; a test that weighed the entries by the wrong rows (or
// not at all) would decide otherwise where the two rows' scales differ.
TEST(SparseLu, KeepsAPivotByKlusThresholdInKlusRowScales) {
  constexpr double kOff = 0.5;                   // the entries off the diagonal
  constexpr double kAtThreshold = 0.001 * kOff;  // the smallest pivot kept
  const double below_threshold = std::nextafter(kAtThreshold, 0.0);
  struct Case {
    double scale0, scale1, pivot;  // the rows' scales, then both diagonals
    bool new_pivots;
  };
  const Case cases[] = {
      {1.0, 1024.0, 10 * kAtThreshold, false},  {1.0, 1024.0, kAtThreshold, false},
      {1.0, 1024.0, below_threshold, true},     {1024.0, 1.0, kAtThreshold, false},
      {1024.0, 1.0, below_threshold, true},     {1.0 / 1024, 1.0, 10 * kAtThreshold, false},
      {1.0 / 1024, 1.0, below_threshold, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scale0 << " " << c.scale1 << " " << c.pivot);
    // Symmetric once scaled, so the outcome does not hang on which column
    // KLU orders first: [[1 kOff] [kOff 1]] in the rows' scales.
    const auto scaled = [&](double diagonal) {
      return Dense{{c.scale0 * diagonal, c.scale0 * kOff}, {c.scale1 * kOff, c.scale1 * diagonal}};
    };
    const Dense first = scaled(1.0), next = scaled(c.pivot);
    const Compressed compressed = Compress(first, first);
    SparseLu lu(compressed.column_start, compressed.rows);
    ExpectSolves(lu, first, compressed);
    ASSERT_EQ(lu.pivot_orderings(), 1);
    ExpectSolves(lu, next, Compress(next, next));
    EXPECT_EQ(lu.pivot_orderings(), c.new_pivots ? 2 : 1);
  }
}

TEST(SparseLu, SingularOrNotFiniteMatricesAreRefused) {
  const Dense pattern = {{1.0, 1.0}, {1.0, 1.0}};
  const Dense regular = {{2.0, 1.0}, {1.0, 1.0}};
  const Dense cases[] = {
      {{1.0, 2.0}, {2.0, 4.0}},  // rank one
      {{0.0, 0.0}, {0.0, 1.0}},  // a zero column
      {{NAN, 1.0}, {1.0, 1.0}},
  };
  for (const Dense& bad : cases) {
    SparseLu lu(Compress(pattern, regular).column_start, Compress(pattern, regular).rows);
    EXPECT_FALSE(lu.Factor(Compress(pattern, bad).values));
    // Refused after factors for good values, too; good values work again.
    ASSERT_TRUE(lu.Factor(Compress(pattern, regular).values));
    EXPECT_FALSE(lu.Factor(Compress(pattern, bad).values));
    ExpectSolves(lu, regular, Compress(pattern, regular));
  }
}

TEST(SparseLu, KnowsItsPattern) {
  const Dense a = {{2.0, 1.0}, {0.0, 1.0}};
  const Compressed c = Compress(a, a);
  SparseLu lu(c.column_start, c.rows);
  EXPECT_TRUE(lu.HasPattern(c.column_start, c.rows));
  const Dense full = {{2.0, 1.0}, {1.0, 1.0}};
  const Compressed other = Compress(full, full);
  EXPECT_FALSE(lu.HasPattern(other.column_start, other.rows));
}

}  // namespace
}  // namespace nerola::host
