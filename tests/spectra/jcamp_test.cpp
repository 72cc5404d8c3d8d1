// JCAMP-DX text read back by a small reader of the format's own rules
// (labelled data records "##LABEL=value", XY pairs after ##XYPOINTS).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "jcamp_text.h"

namespace {

using namespace spectra;

// Formats a JcampSpectrum to text and parses that text again with an independent reader, so the
// tests check what another program would see. Read goes line by line: a labelled record fills the
// map and decides whether data may follow, and other lines are taken as XY pairs. The tests then
// look up labels and points in the returned Parsed.
struct Parsed {
  std::map<std::string, std::string> labels;
  std::vector<std::pair<double, double>> points;
  bool ended = false;
};

Parsed Read(const std::string &text) {
  Parsed p;
  std::istringstream in(text);
  std::string line;
  bool in_points = false;
  while (std::getline(in, line)) {
    if (line.rfind("##", 0) == 0) {
      const auto eq = line.find('=');
      // The label lies between "##" and the first '=': in "##TITLE=x" that is at 7, so five
      // characters from 2 on. Later '=' signs stay in the value.
      const std::string label = line.substr(2, eq - 2);
      p.labels[label] = line.substr(eq + 1);
      // Any other label closes the table again.
      in_points = label == "XYPOINTS";
      if (label == "END") p.ended = true;
      continue;
    }
    EXPECT_TRUE(in_points) << "data outside a table: " << line;
    const auto comma = line.find(',');
    const std::string y = line.substr(comma + 1);
    // A '?' in the place of y marks a value that is not known, and it comes back as NaN.
    p.points.emplace_back(std::stod(line.substr(0, comma)),
                          y.find('?') != std::string::npos ? NAN : std::stod(y));
  }
  return p;
}

TEST(Jcamp, ASpectrumAgainstWavelengthReadsBack) {
  JcampSpectrum s;
  // The line break has to become a space, or "second line" would stand as data outside a table.
  s.title = "VC000001 absorbance\nsecond line";
  s.long_date = "2027/01/02 09:30:00";
  s.spectrometer = "ornis64 virtual line camera, ILX554B";
  s.x_in_nm = true;
  s.quantity = Quantity::kAbsorbance;
  s.x = {350.122, 350.366, 350.610};
  s.y = {0.5, NAN, 1.25};
  s.labels = {{"EXPOSURE US", "10000"}, {"GAIN", "3"}};
  const Parsed p = Read(FormatJcamp(s));
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(p.labels.at("JCAMP-DX"), "4.24");
  EXPECT_EQ(p.labels.at("TITLE"), "VC000001 absorbance second line");
  EXPECT_EQ(p.labels.at("XUNITS"), "NANOMETERS");
  EXPECT_EQ(p.labels.at("YUNITS"), "ABSORBANCE");
  EXPECT_EQ(p.labels.at("XYPOINTS"), "(XY..XY)");
  EXPECT_EQ(p.labels.at("NPOINTS"), "3");
  EXPECT_EQ(p.labels.at("$EXPOSURE US"), "10000");
  // The NaN between 0.5 and 1.25 must not spoil the maximum.
  EXPECT_EQ(p.labels.at("MAXY"), "1.25");
  ASSERT_EQ(p.points.size(), 3u);
  EXPECT_DOUBLE_EQ(p.points[1].first, 350.366);
  EXPECT_TRUE(std::isnan(p.points[1].second));
  EXPECT_DOUBLE_EQ(p.points[2].second, 1.25);
}

TEST(Jcamp, TransmittanceIsAFractionAndPixelsAreTheAxisWithoutCalibration) {
  JcampSpectrum s;
  s.quantity = Quantity::kTransmittance;
  s.x = {0, 1};
  // Percent goes in and a fraction comes out: 50 becomes 0.5.
  s.y = {50, 100};
  const Parsed p = Read(FormatJcamp(s));
  EXPECT_EQ(p.labels.at("XUNITS"), "PIXELS");
  EXPECT_EQ(p.labels.at("YUNITS"), "TRANSMITTANCE");
  EXPECT_DOUBLE_EQ(p.points[0].second, 0.5);
  EXPECT_DOUBLE_EQ(p.points[1].second, 1.0);
}

}  // namespace
