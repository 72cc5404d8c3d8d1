// SPDX-License-Identifier: LGPL-2.1-or-later
#include "polynomial.h"

#include <algorithm>
#include <cmath>

namespace spectra {

double Polynomial::operator()(double x) const {
  double y = 0.0;
  for (auto c = coefficients.rbegin(); c != coefficients.rend(); ++c) y = y * x + *c;
  return y;
}

namespace {

// Solves the least-squares problem A b = y by Householder QR (A is rows x
// cols, row-major); false when A is rank-deficient.
bool SolveLeastSquares(std::vector<double> a, std::vector<double> y, size_t rows, size_t cols,
                       std::vector<double> &b) {
  for (size_t k = 0; k < cols; ++k) {
    double norm = 0.0;
    for (size_t i = k; i < rows; ++i) norm += a[i * cols + k] * a[i * cols + k];
    norm = std::sqrt(norm);
    if (norm < 1e-12) return false;
    const double alpha = a[k * cols + k] > 0 ? -norm : norm;
    std::vector<double> v(rows - k);
    for (size_t i = k; i < rows; ++i) v[i - k] = a[i * cols + k];
    v[0] -= alpha;
    double vv = 0.0;
    for (double e : v) vv += e * e;
    if (vv < 1e-300) continue;
    for (size_t j = k; j < cols; ++j) {
      double dot = 0.0;
      for (size_t i = k; i < rows; ++i) dot += v[i - k] * a[i * cols + j];
      const double f = 2.0 * dot / vv;
      for (size_t i = k; i < rows; ++i) a[i * cols + j] -= f * v[i - k];
    }
    double dot = 0.0;
    for (size_t i = k; i < rows; ++i) dot += v[i - k] * y[i];
    const double f = 2.0 * dot / vv;
    for (size_t i = k; i < rows; ++i) y[i] -= f * v[i - k];
  }
  b.assign(cols, 0.0);
  for (size_t k = cols; k-- > 0;) {
    double sum = y[k];
    for (size_t j = k + 1; j < cols; ++j) sum -= a[k * cols + j] * b[j];
    if (std::abs(a[k * cols + k]) < 1e-12) return false;
    b[k] = sum / a[k * cols + k];
  }
  return true;
}

}  // namespace

std::optional<Polynomial> FitPolynomial(std::span<const double> x, std::span<const double> y, int order) {
  if (order < 0 || x.size() != y.size() || x.size() < static_cast<size_t>(order) + 1) return std::nullopt;
  // Fit in t = (x - centre) / scale, which keeps the columns of similar size
  // (pixel indices reach thousands, and their fifth power 1e18), then expand
  // back to powers of x.
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  const double centre = (*lo + *hi) / 2.0;
  const double scale = (*hi - *lo) / 2.0;
  if (!(scale > 0)) return std::nullopt;
  const size_t rows = x.size();
  const size_t cols = static_cast<size_t>(order) + 1;
  std::vector<double> a(rows * cols);
  for (size_t i = 0; i < rows; ++i) {
    const double t = (x[i] - centre) / scale;
    double power = 1.0;
    for (size_t j = 0; j < cols; ++j, power *= t) a[i * cols + j] = power;
  }
  std::vector<double> b;
  if (!SolveLeastSquares(std::move(a), std::vector<double>(y.begin(), y.end()), rows, cols, b))
    return std::nullopt;
  // sum_j b_j ((x - centre) / scale)^j = sum_k c_k x^k
  Polynomial p;
  p.coefficients.assign(cols, 0.0);
  for (size_t j = 0; j < cols; ++j) {
    const double factor = b[j] / std::pow(scale, static_cast<double>(j));
    double binomial = 1.0;  // C(j, k)
    for (size_t k = 0; k <= j; ++k) {
      p.coefficients[k] += factor * binomial * std::pow(-centre, static_cast<double>(j - k));
      binomial = binomial * static_cast<double>(j - k) / static_cast<double>(k + 1);
    }
  }
  return p;
}

}  // namespace spectra
