// Our sparse LU factors on the plant's own Newton matrices: the default plant
// run as `nerola run` runs it (both experiments), each matrix the integrator
// factored compared, with the very factors the run used (kept pivots and
// all), against a fresh KLU factorisation of it, by the backward errors of
// klu_reference.h.
//
// The bounds, for n = 114 states and the unit round-off u: normwise n u,
// componentwise 10 n u, and on every matrix at most 10 times KLU's own (or
// n u where KLU's is below it). The run that set them (1,679 matrices, at
// most 3 pivot orderings in an experiment): normwise worst 2.1e-16 (KLU's
// 2.3e-16; n u = 1.3e-14), componentwise worst 5.4e-14 (KLU's 5.8e-14),
// medians 3.6e-16 and 3.3e-16; matrix by matrix at most 3.7 times KLU's
// componentwise and 0.017 normwise. Kept pivots gone bad, a wrong fill
// pattern or a slip in the solve's order show as errors of 1e-10 and more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "host/app/commands.h"
#include "host/simulation/sparse_lu.h"
#include "host/simulation/sparse_lu_solver.h"
#include "tests/host/simulation/klu_reference.h"
#include "tests/host/test_support.h"

namespace nerola::host {
namespace {

using testing::BackwardError;
using testing::BackwardErrors;
using testing::kUnitRoundOff;
using testing::Matrix;
using testing::SolveWithKlu;

// What the comparisons along the run found.
struct Comparisons {
  long matrices = 0, singular_for_klu = 0;
  int n = 0;
  std::size_t nonzeros = 0;
  long most_pivot_orderings = 0;
  std::vector<double> ours_normwise, ours_componentwise, klu_normwise, klu_componentwise;
  BackwardErrors worst_ratio;  // ours over max(KLU's, n u), matrix by matrix
  std::mt19937_64 random{20261221};
};

Comparisons* comparisons = nullptr;

void Compare(const SparseLu& factors, const FactoredMatrix& m) {
  Comparisons& c = *comparisons;
  Matrix a;
  a.n = static_cast<int>(m.column_start.size()) - 1;
  a.column_start.assign(m.column_start.begin(), m.column_start.end());
  a.rows.assign(m.rows.begin(), m.rows.end());
  a.values.assign(m.values.begin(), m.values.end());
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<double> b(static_cast<std::size_t>(a.n));
  for (double& v : b) v = unit(c.random);
  std::vector<double> ours = b;
  factors.Solve(ours);
  const std::vector<double> klu = SolveWithKlu(a, b);
  ++c.matrices;
  c.n = a.n;
  c.nonzeros = a.values.size();
  c.most_pivot_orderings = std::max(c.most_pivot_orderings, factors.pivot_orderings());
  if (klu.empty()) {
    ++c.singular_for_klu;
    return;
  }
  const BackwardErrors eta_ours = BackwardError(a, ours, b), eta_klu = BackwardError(a, klu, b);
  c.ours_normwise.push_back(eta_ours.normwise);
  c.ours_componentwise.push_back(eta_ours.componentwise);
  c.klu_normwise.push_back(eta_klu.normwise);
  c.klu_componentwise.push_back(eta_klu.componentwise);
  const double floor = a.n * kUnitRoundOff;
  c.worst_ratio.normwise =
      std::max(c.worst_ratio.normwise, eta_ours.normwise / std::max(eta_klu.normwise, floor));
  c.worst_ratio.componentwise = std::max(
      c.worst_ratio.componentwise, eta_ours.componentwise / std::max(eta_klu.componentwise, floor));
}

// The comparison hooked into the solver for the life of the object.
class Hooked {
 public:
  explicit Hooked(Comparisons& c) {
    comparisons = &c;
    SetFactoredMatrixHook(Compare);
  }
  ~Hooked() {
    SetFactoredMatrixHook(nullptr);
    comparisons = nullptr;
  }
  Hooked(const Hooked&) = delete;
  Hooked& operator=(const Hooked&) = delete;
};

double Largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

TEST(SparseLuOnThePlant, NewtonMatricesOfADefaultRunSolveAsWellAsWithFreshKluFactors) {
  Comparisons c;
  {
    const Hooked hooked(c);
    RunOptions options;
    options.out_dir = testing::ScratchDir().string();
    options.lib_dir = testing::LibraryDir().string();
    options.quiet = true;
    std::ostringstream out, err;
    ASSERT_EQ(CommandRun(options, out, err), kExitSuccess) << err.str();
  }
  // Both experiments factor over a thousand matrices between them.
  ASSERT_GT(c.matrices, 1000);
  EXPECT_EQ(c.singular_for_klu, 0);
  const double unit_n = c.n * kUnitRoundOff;
  EXPECT_LE(Largest(c.ours_normwise), unit_n);
  EXPECT_LE(Largest(c.ours_componentwise), 10 * unit_n);
  EXPECT_LE(c.worst_ratio.normwise, 10);
  EXPECT_LE(c.worst_ratio.componentwise, 10);
  std::printf(
      "%ld Newton matrices (n %d, %zu entries), at most %ld pivot orderings in an experiment\n"
      "  normwise:      ours median %.1e worst %.1e, KLU's median %.1e worst %.1e (n u %.1e)\n"
      "  componentwise: ours median %.1e worst %.1e, KLU's median %.1e worst %.1e\n"
      "  ours over max(KLU's, n u), worst: normwise %.2g, componentwise %.2g\n",
      c.matrices, c.n, c.nonzeros, c.most_pivot_orderings, Median(c.ours_normwise),
      Largest(c.ours_normwise), Median(c.klu_normwise), Largest(c.klu_normwise), unit_n,
      Median(c.ours_componentwise), Largest(c.ours_componentwise), Median(c.klu_componentwise),
      Largest(c.klu_componentwise), c.worst_ratio.normwise, c.worst_ratio.componentwise);
}

}  // namespace
}  // namespace nerola::host
