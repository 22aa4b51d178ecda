#pragma once
// Goodness-of-fit and mean estimates for the kernel's sampling tests. Bounds sit about five
// standard deviations out, so a fixed seed passes by a wide margin unless the sampler and
// its pdf really disagree.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace quorrin::test {

struct ChiSquare {
  double statistic = 0;
  int dof = -1;  // degrees of freedom: the bins used, less one
  double limit() const { return dof + 5.0 * std::sqrt(2.0 * dof); }
  bool passes() const { return dof > 0 && statistic < limit(); }
};

// Pearson's statistic of observed against expected counts. Bins expecting fewer than 5
// are pooled into one, so the statistic stays close to its chi-square law.
inline ChiSquare chi_square(std::span<const double> observed, std::span<const double> expected) {
  ChiSquare result;
  double pooled_observed = 0, pooled_expected = 0;
  for (std::size_t i = 0; i < observed.size(); ++i) {
    if (expected[i] < 5) {
      pooled_observed += observed[i];
      pooled_expected += expected[i];
      continue;
    }
    double d = observed[i] - expected[i];
    result.statistic += d * d / expected[i];
    ++result.dof;
  }
  if (pooled_expected >= 5) {
    double d = pooled_observed - pooled_expected;
    result.statistic += d * d / pooled_expected;
    ++result.dof;
  } else if (pooled_observed > 5 + 5 * std::sqrt(5.0)) {
    result.statistic = INFINITY;  // many samples where the pdf says there are hardly any
  }
  return result;
}

// Mean of a sample and the standard error of that mean.
struct MeanEstimate {
  double mean = 0;
  double error = 0;
};

inline MeanEstimate mean_of(std::span<const double> values) {
  double sum = 0, squares = 0;
  for (double v : values) {
    sum += v;
    squares += v * v;
  }
  const double n = static_cast<double>(values.size());
  const double mean = sum / n;
  const double variance = std::max(0.0, squares / n - mean * mean);
  return {mean, std::sqrt(variance / (n - 1))};
}

}  // namespace quorrin::test
