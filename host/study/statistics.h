// The statistics the study's analysis is made of, on plain columns of
// numbers: order statistics, correlations, the coefficients of a linear
// regression and their rank counterparts, and the two-sample
// Kolmogorov-Smirnov test. Written from the textbook definitions; each
// returns NaN where it is undefined (too few points, a constant column).
#ifndef NEROLA_HOST_STUDY_STATISTICS_H
#define NEROLA_HOST_STUDY_STATISTICS_H

#include <span>
#include <vector>

namespace nerola::host::study {

// Linear interpolation between order statistics (the sample sorted).
double Quantile(std::span<const double> sorted, double p);
// Ranks from 1, ties given their mean rank.
std::vector<double> Ranks(std::span<const double> x);
double Pearson(std::span<const double> x, std::span<const double> y);
double Spearman(std::span<const double> x, std::span<const double> y);

// Standardised regression coefficients: the least-squares fit of y on the
// columns of x, every variable scaled to mean 0 and standard deviation 1;
// with the fit's coefficient of determination R^2 (how much of y's variance
// a linear model explains, and so how far the coefficients can be read as
// shares of it).
struct Regression {
  std::vector<double> coefficients;  // one per column
  double r_squared = 0;
};
Regression StandardisedRegression(const std::vector<std::vector<double>>& x,
                                  std::span<const double> y);

// Partial rank correlation coefficients: for each column, the correlation of
// the ranks of y and of that column after the linear effect of the other
// columns' ranks is removed from both.
std::vector<double> PartialRankCorrelations(const std::vector<std::vector<double>>& x,
                                            std::span<const double> y);

// Two-sample Kolmogorov-Smirnov test: D is the largest distance between the
// two empirical distribution functions; p the probability of a D at least as
// large when both samples come from one distribution, from the asymptotic
// Kolmogorov distribution with Stephens' correction for finite samples.
struct KolmogorovSmirnov {
  double d = 0, p = 1;
};
KolmogorovSmirnov TwoSampleKs(std::vector<double> a, std::vector<double> b);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_STATISTICS_H
