// SPDX-License-Identifier: LGPL-2.1-or-later
// A polynomial y = c[0] + c[1] x + ... and its least-squares fit to points.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace spectra {

struct Polynomial {
  std::vector<double> coefficients;  // c[0] first

  double operator()(double x) const;
  int order() const { return static_cast<int>(coefficients.size()) - 1; }
};

// The polynomial of `order` that fits the points best in the least-squares
// sense; nullopt unless there are at least order + 1 points with distinct x.
std::optional<Polynomial> FitPolynomial(std::span<const double> x, std::span<const double> y, int order);

}  // namespace spectra
