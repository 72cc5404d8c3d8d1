// SPDX-License-Identifier: LGPL-2.1-or-later
#include "jcamp_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace spectra {
namespace {

std::string Number(double v) {
  // An undefined value must not reach snprintf, which would print it as "nan". Ten significant
  // digits with sign and exponent fit well within the 32 bytes.
  if (std::isnan(v)) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

const char *YUnits(Quantity q) {
  switch (q) {
    case Quantity::kCounts:
    case Quantity::kDarkSubtracted: return "COUNTS";
    case Quantity::kTransmittance: return "TRANSMITTANCE";
    case Quantity::kAbsorbance: return "ABSORBANCE";
  }
  return "ARBITRARY UNITS";
}

// A label's value on one line: a line break would start a new label.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

}  // namespace

std::string FormatJcamp(const JcampSpectrum &s) {
  // x and y are paired up to the shorter of the two, so neither is read past its end.
  const size_t n = std::min(s.x.size(), s.y.size());
  // Percent becomes a fraction before the extremes are taken, so MINY, MAXY and the points share
  // one scale: 50 is written as 0.5.
  const double y_scale = s.quantity == Quantity::kTransmittance ? 0.01 : 1.0;
  std::vector<double> y(n);
  // NaN stands for "none seen yet". The first defined value replaces it; if every y is undefined,
  // both stay NaN and are written as "?".
  double low = NAN, high = NAN;
  for (size_t i = 0; i < n; ++i) {
    y[i] = s.y[i] * y_scale;
    if (std::isnan(y[i])) continue;
    low = std::isnan(low) ? y[i] : std::min(low, y[i]);
    high = std::isnan(high) ? y[i] : std::max(high, y[i]);
  }
  std::ostringstream out;
  out << "##TITLE=" << OneLine(s.title)
      << "\n##JCAMP-DX=4.24\n##DATA TYPE=UV/VIS SPECTRUM\n##ORIGIN=ornis64\n"
      << "##OWNER=\n##LONGDATE=" << OneLine(s.long_date)
      << "\n##SPECTROMETER/DATA SYSTEM=" << OneLine(s.spectrometer)
      << "\n##XUNITS=" << (s.x_in_nm ? "NANOMETERS" : "PIXELS") << "\n##YUNITS=" << YUnits(s.quantity)
      << "\n##XFACTOR=1\n##YFACTOR=1\n";
  // Without points there is no first or last element to read, and n - 1 would wrap around.
  // NPOINTS=0 and an empty table are still written.
  if (n) {
    out << "##FIRSTX=" << Number(s.x[0]) << "\n##LASTX=" << Number(s.x[n - 1])
        << "\n##FIRSTY=" << Number(y[0]) << "\n##MINY=" << Number(low) << "\n##MAXY=" << Number(high) << "\n";
  }
  out << "##NPOINTS=" << n << "\n";
  for (const auto &[label, value] : s.labels) out << "##$" << OneLine(label) << "=" << OneLine(value) << "\n";
  out << "##XYPOINTS=(XY..XY)\n";
  for (size_t i = 0; i < n; ++i) out << Number(s.x[i]) << ", " << Number(y[i]) << "\n";
  out << "##END=\n";
  return out.str();
}

}  // namespace spectra
