// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's spectra on the virtual camera, as a separate program: the
// calibration from a lamp or from pairs, the dark and reference frames, and
// the JCAMP-DX, NeXus and CSV files made from them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>

#include "tool_files.h"
#include "tool_process.h"
#include "tool_text.h"

namespace {

using Env = std::map<std::string, std::string>;

// A configuration folder of its own for each test: no test sees another's
// calibration, nor the user's.
Env Config(const std::string &name, Env env = {}) {
  // Replaces any XDG_CONFIG_HOME already in `env`. The folder depends on `name` alone, so runs
  // given the same name share one store, as the cases of RefusesWhatCannotBeACalibration do.
  env["XDG_CONFIG_HOME"] = ToolPath("config-" + name);
  return env;
}

// Works on a copy, so the caller's environment stays as it was. A test can change the lamp for one
// run and still use the same configuration folder in the next.
Env With(Env env, const std::string &key, const std::string &value) {
  env[key] = value;
  return env;
}

// Reads words separated by white space, with "?" as NaN. Empty text gives an empty vector, so
// callers check the size before they index. Any other word that does not start as a number makes
// std::stod throw, which fails the test.
std::vector<double> Numbers(const std::string &text) {
  std::vector<double> values;
  std::istringstream in(text);
  for (std::string word; in >> word;) values.push_back(word == "?" ? NAN : std::stod(word));
  return values;
}

// The words after `key` on its line of a store file ("coefficients 350 0.24").
std::string StoredValue(const std::string &text, const std::string &key) {
  // The space after the key keeps a longer key with the same beginning from matching. The first
  // matching line wins, and a missing key gives empty text, which Numbers() turns into an empty
  // vector.
  for (const std::string &line : Lines(text))
    if (line.starts_with(key + " ")) return line.substr(key.size() + 1);
  return "";
}

// A file that cannot be opened gives empty text rather than an error; the fault then shows in the
// size checks of the tests.
std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The one stored frame of this kind ("dark", "reference") in a test's folder.
std::vector<double> StoredFrame(const Env &env, const std::string &kind) {
  // Frames lie in a folder per serial number below the configuration folder. env.at() throws for
  // an environment that did not come from Config(), and the directory iterator throws when nothing
  // has been stored yet.
  const std::filesystem::path folder =
      std::filesystem::path(env.at("XDG_CONFIG_HOME")) / "ornis64" / "VC000001";
  // Directory order is unspecified, so with two frames of one kind, say references at 10000us and
  // 20000us, either could be returned. Use this only where a single one was stored.
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(kind + "-"))
      return Numbers(StoredValue(ReadFile(entry.path()), "values"));
  return {};
}

// A JCAMP-DX reader of our own: labels, then the (X, Y) pairs of XYPOINTS.
struct Jcamp {
  // Keyed by the text between "##" and "="; a repeated label keeps its last value. The tests read
  // it with operator[], which gives an empty string for an absent label, so a missing label fails
  // the comparison instead of throwing.
  std::map<std::string, std::string> labels;
  // Parallel vectors. An undefined y is kept as NaN and not left out, so the index remains the
  // pixel number.
  std::vector<double> x, y;
  // Set by the END label alone, which tells a finished file from one that was cut short.
  bool ended = false;
};

Jcamp ReadJcamp(const std::string &name) {
  Jcamp file;
  bool inPoints = false;
  for (const std::string &line : FileLines(name)) {
    if (line.starts_with("##")) {
      const auto equals = line.find('=');
      // For "##$SERIAL=VC000001" the equals sign is at 9, so 7 characters from position 2 give
      // "$SERIAL". Without an equals sign the count is still huge after subtracting 2, and substr
      // takes the rest of the line.
      const std::string label = line.substr(2, equals - 2);
      const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
      // Any other label closes the table, so the END line is never read as a point.
      inPoints = label == "XYPOINTS";
      if (label == "END") file.ended = true;
      file.labels[label] = value;
      continue;
    }
    if (!inPoints) continue;
    const auto comma = line.find(',');
    file.x.push_back(std::stod(line.substr(0, comma)));
    const std::string y = line.substr(comma + 1);
    file.y.push_back(y.find('?') != std::string::npos ? NAN : std::stod(y));
  }
  return file;
}

// h5py and silx read the file as NeXus with these frames and axes.
void ExpectNexus(const std::string &name, const std::string &frames, const std::string &axis,
                 const std::string &processed = "") {
  // The frame count is quoted because ">0" would otherwise be a redirection to the shell. An empty
  // `processed` leaves no argument behind, so the script sees one argument fewer.
  const std::string command = "/usr/bin/python3 " TOOLS_TEST_SOURCE_DIR "/nexus_run_check.py '" +
                              ToolPath(name) + "' '" + frames + "' " + axis + " " + processed + " 2>&1";
  // ASSERT returns from this helper only: the calling test is marked as failed but goes on.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A tool built without HDF5 has no NeXus output: its tests are skipped.
#define SKIP_WITHOUT_NEXUS() \
  if (!TOOLS_NEXUS) GTEST_SKIP() << "this ornis64 was built without HDF5"

ToolRun Calibrate(const Env &env, std::vector<std::string> args) {
  args.insert(args.begin(), "calibrate");
  return RunTool(args, env);
}

// ---- calibration ----------------------------------------------------------------

TEST(ToolCalibrate, FindsTheCamerasDispersionFromEachKnownLamp) {
  for (const std::string lamp : {"fluorescent", "hg-ar"}) {
    SCOPED_TRACE(lamp);
    // The camera is given nm = 380 + 0.2 p + 0.00001 p², which runs from 380 nm at pixel 0 to
    // about 831.3 nm at pixel 2047. The tool is told only the lamp's name and has to find the
    // curve from the lines.
    const Env env = Config("lamp-" + lamp, {{"VCAM_LAMP", lamp}, {"VCAM_DISPERSION", "380,0.2,1e-5,0"}});
    const ToolRun run = Calibrate(env, {"--lamp", lamp, "--save"});
    ASSERT_EQ(run.status, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "residual")) << run.out;
    EXPECT_TRUE(Contains(run.out, "RMS")) << run.out;
    EXPECT_TRUE(Contains(run.err, "stored the calibration of VC000001")) << run.err;

    // A second process reads the calibration back, so the values checked below have been through
    // the store.
    const ToolRun show = RunTool({"calibration", "--serial", "VC000001", "show"}, env);
    ASSERT_EQ(show.status, 0) << Describe(show);
    const std::vector<double> c = Numbers(StoredValue(show.out, "coefficients"));
    ASSERT_GE(c.size(), 3u) << show.out;  // the curvature needs order 2
    // Evaluates the polynomial with the lowest order first, raising the power after each term. For
    // 380, 0.2 and 0.00001 at pixel 1024 the terms are 380, 204.8 and 10.49, together 595.29.
    auto nm = [&](double p) {
      double sum = 0, power = 1;
      for (const double k : c) sum += k * power, power *= p;
      return sum;
    };
    // Wavelengths are compared, not coefficients: a fit of another order passes as long as it
    // stays within 0.1 nm at both ends and in the middle.
    for (const double pixel : {0.0, 1024.0, 2047.0})
      EXPECT_NEAR(nm(pixel), 380 + 0.2 * pixel + 1e-5 * pixel * pixel, 0.1) << pixel;
    EXPECT_EQ(StoredValue(show.out, "source"), "lamp " + lamp);
  }
}

TEST(ToolCalibrate, WithoutSaveOrATerminalStoresNothingAndDoesNotWait) {
  const Env env = Config("nosave");
  const ToolRun run = Calibrate(env, {"--lamp", "fluorescent"});
  // Leaving the result unstored is no failure, so the status stays 0 and only a message tells of
  // it. The show that follows proves that nothing reached the store.
  ASSERT_EQ(run.status, 0) << Describe(run);
  EXPECT_TRUE(Contains(run.err, "the calibration was not stored; give --save to store it")) << run.err;
  const ToolRun show = RunTool({"calibration", "show"}, env);
  EXPECT_EQ(show.status, 1) << Describe(show);
  EXPECT_TRUE(Contains(show.err, "no calibration for VC000001")) << show.err;
}

TEST(ToolCalibrate, RefusesWhatCannotBeACalibration) {
  const std::string lines = ToolPath("lines.txt");
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // tool reads it. The line starting with # does not count, which leaves two lamp lines.
  std::ofstream(lines) << "# two lines only\n404.656 1\n546.074 1\n";
  const std::string badLines = ToolPath("bad-lines.txt");
  std::ofstream(badLines) << "404.656\nred\n";
  // Status 1 is for input that was understood but gives no calibration, status 2 for a command
  // line that is itself wrong. The "poor rms" case has the right lamp and fails only through its
  // tiny limit.
  struct Case {
    std::string name;
    // The light that the virtual camera sees, which is separate from the lamp named in `args`;
    // "flat lamp" sets the two apart.
    std::string lamp;
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {"flat lamp", "flat", {"--lamp", "fluorescent", "--save"}, 1, "no calibration: "},
      {"poor rms",
       "fluorescent",
       {"--lamp", "fluorescent", "--max-rms", "0.000001", "--save"},
       1,
       "no calibration: "},
      {"too few lines", "fluorescent", {"--lines", lines, "--save"}, 1, "no calibration: "},
      {"malformed lines", "fluorescent", {"--lines", badLines, "--save"}, 1, "line 2"},
      {"one pair", "fluorescent", {"--pairs", "100:400", "--save"}, 1, "no calibration: "},
      {"unknown lamp", "fluorescent", {"--lamp", "neon"}, 2, "--lamp must be one of fluorescent, hg-ar"},
      {"pairs without nm", "fluorescent", {"--pairs", "100"}, 2, "--pairs takes PIXEL:NM"},
      {"two sources", "fluorescent", {"--lamp", "hg-ar", "--pairs", "1:400,2:401"}, 2, "give one of"},
      {"order 6", "fluorescent", {"--lamp", "hg-ar", "--max-order", "6"}, 2, "--max-order"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Env env = Config("refuse", {{"VCAM_LAMP", c.lamp}});
    const ToolRun run = Calibrate(env, c.args);
    EXPECT_EQ(run.status, c.status) << Describe(run);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    // All cases share the folder "refuse", so a calibration stored wrongly by one case also fails
    // those after it.
    EXPECT_FALSE(std::filesystem::exists(ToolPath("config-refuse/ornis64/VC000001/calibration.txt")));
  }
}

TEST(ToolCalibration, PairsSetShowAndClear) {
  const Env env = Config("pairs");
  // The pairs lie on 375 + 0.25 p to within 0.05 nm: 400, 650 and 875 at pixels 100, 1100 and
  // 2000. With order 1 the three must be fitted by two coefficients, and the 0.1 nm tolerance
  // below covers the small misfit.
  const ToolRun pairs =
      Calibrate(env, {"--pairs", "100:400,1100:650.05,2000:874.98", "--max-order", "1", "--save"});
  ASSERT_EQ(pairs.status, 0) << Describe(pairs);
  const ToolRun show = RunTool({"calibration", "show"}, env);
  ASSERT_EQ(show.status, 0) << Describe(show);
  const std::vector<double> c = Numbers(StoredValue(show.out, "coefficients"));
  ASSERT_EQ(c.size(), 2u) << show.out;
  EXPECT_NEAR(c[0] + 1100 * c[1], 650, 0.1);

  ASSERT_EQ(RunTool({"calibration", "--serial", "VC000001", "set", "300", "0.25", "-1e-6"}, env).status, 0);
  // Compared exactly, so the store and the printout have to bring each double back unchanged, the
  // small -1e-6 included. This also shows that set replaces the fitted coefficients.
  EXPECT_EQ(Numbers(StoredValue(RunTool({"calibration", "show"}, env).out, "coefficients")),
            (std::vector<double>{300, 0.25, -1e-6}));
  // Usage errors, status 2: a coefficient that is no number, a lone coefficient, and an action
  // that does not exist.
  EXPECT_EQ(RunTool({"calibration", "set", "300", "x"}, env).status, 2);
  EXPECT_EQ(RunTool({"calibration", "set", "300"}, env).status, 2);
  EXPECT_EQ(RunTool({"calibration", "list"}, env).status, 2);
  // A serial number that cannot name a folder is refused, not followed.
  const ToolRun outside = RunTool({"calibration", "--serial", "../x", "set", "300", "0.25"}, env);
  EXPECT_EQ(outside.status, 1) << Describe(outside);

  ASSERT_EQ(RunTool({"calibration", "clear"}, env).status, 0);
  EXPECT_EQ(RunTool({"calibration", "show"}, env).status, 1);
  EXPECT_EQ(RunTool({"calibration", "clear"}, env).status, 0);  // nothing to clear is no failure
}

// ---- dark, reference and the quantities --------------------------------------------

class ToolSpectra : public testing::Test {
 protected:
  // A calibrated camera with a dark frame and a flat reference at the
  // default settings.
  static Env Prepared(const std::string &name) {
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    // A failed step is reported, but the test still runs on with what was stored.
    const Env env = Config(name);
    // Gives 350 + 0.25 p nm, so 350 nm at pixel 0 and 861.75 nm at pixel 2047; later tests expect
    // these figures.
    EXPECT_EQ(RunTool({"calibration", "set", "350", "0.25"}, env).status, 0);
    const ToolRun dark = RunTool({"grab", "--dark", "-n", "10"}, With(env, "VCAM_LAMP", "dark"));
    EXPECT_EQ(dark.status, 0) << Describe(dark);
    EXPECT_TRUE(dark.out.empty()) << "a dark frame is stored, not printed";
    EXPECT_TRUE(Contains(dark.err, "stored the dark frame of VC000001")) << dark.err;
    const ToolRun reference = RunTool({"grab", "--reference", "-n", "10"}, With(env, "VCAM_LAMP", "flat"));
    EXPECT_EQ(reference.status, 0) << Describe(reference);
    return env;
  }
};

TEST_F(ToolSpectra, AbsorbanceAgainstWavelengthInJcampAndNexus) {
  const Env env = Prepared("absorbance");
  // One run writes all the outputs, so the CSV holds the very frames whose mean went into the
  // JCAMP-DX file. Separate runs could differ by noise and would not allow the tight comparison
  // below.
  std::vector<std::string> args = {"grab", "-n",      "5",  "--quantity", "absorbance",
                                   "-o",   "abs.jdx", "-o", "abs.csv"};
  if (TOOLS_NEXUS) args.insert(args.end(), {"-o", "abs.h5"});
  const ToolRun run = RunTool(args, With(env, "VCAM_LAMP", "fluorescent"));
  ASSERT_EQ(run.status, 0) << Describe(run);

  Jcamp jcamp = ReadJcamp("abs.jdx");
  EXPECT_TRUE(jcamp.ended);
  EXPECT_EQ(jcamp.labels["JCAMP-DX"], "4.24");
  EXPECT_EQ(jcamp.labels["XUNITS"], "NANOMETERS");
  EXPECT_EQ(jcamp.labels["YUNITS"], "ABSORBANCE");
  EXPECT_EQ(jcamp.labels["XYPOINTS"], "(XY..XY)");
  EXPECT_EQ(jcamp.labels["$SERIAL"], "VC000001");
  EXPECT_EQ(jcamp.labels["$FRAMES AVERAGED"], "5");
  // Tested with count() because operator[] would create a missing label; the values themselves are
  // left open.
  EXPECT_TRUE(jcamp.labels.count("$EXPOSURE US") && jcamp.labels.count("$GAIN") &&
              jcamp.labels.count("$OFFSET"));
  ASSERT_EQ(jcamp.x.size(), 2048u);
  ASSERT_EQ(jcamp.y.size(), 2048u);
  EXPECT_EQ(jcamp.labels["NPOINTS"], "2048");

  // The same absorbance, from the CSV's counts and the stored frames.
  const std::vector<double> dark = StoredFrame(env, "dark");
  const std::vector<double> reference = StoredFrame(env, "reference");
  ASSERT_EQ(dark.size(), 2048u);
  ASSERT_EQ(reference.size(), 2048u);
  const auto csv = FileLines("abs.csv");
  ASSERT_EQ(csv.size(), 6u) << "CSV keeps its layout: the header, then one row per frame";
  std::vector<double> mean(2048, 0.0);
  // Row 0 is the header and field 0 the frame number, so pixel i is in field i + 1. The divisor 5
  // is the number of frames asked for with -n.
  for (std::size_t row = 1; row < csv.size(); ++row) {
    const auto fields = Fields(csv[row]);
    for (std::size_t i = 0; i < 2048; ++i) mean[i] += std::stod(fields[i + 1]) / 5;
  }
  // A sample of 22 pixels, from 0 to 2037 in steps of 97.
  for (std::size_t i = 0; i < 2048; i += 97) {
    EXPECT_NEAR(jcamp.x[i], 350 + 0.25 * i, 1e-6);
    // With 1000 counts above the dark against 10000 for the reference the ratio is 0.1 and the
    // absorbance 1. A negative ratio makes log10 return NaN, which the branch below expects in the
    // file too.
    const double expected = -std::log10((mean[i] - dark[i]) / (reference[i] - dark[i]));
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(jcamp.y[i])) << i;  // no light above the dark there
    else
      EXPECT_NEAR(jcamp.y[i], expected, 1e-6 + 1e-6 * std::fabs(expected)) << i;
  }
  // Counted over the whole table, not the sample, and then required to agree with both the label
  // and the message.
  const auto undefined =
      std::count_if(jcamp.y.begin(), jcamp.y.end(), [](double v) { return std::isnan(v); });
  EXPECT_EQ(jcamp.labels["$UNDEFINED PIXELS"], std::to_string(undefined));
  EXPECT_TRUE(Contains(run.err, "absorbance of the mean of 5 frames: 0 saturated pixels, " +
                                    std::to_string(undefined) + " undefined (NaN)"))
      << run.err;
  // The fluorescent lines are brighter than the flat reference somewhere,
  // the continuum darker elsewhere: absorbance of both signs.
  EXPECT_TRUE(std::any_of(jcamp.y.begin(), jcamp.y.end(), [](double v) { return v < 0; }));
  EXPECT_TRUE(std::any_of(jcamp.y.begin(), jcamp.y.end(), [](double v) { return v > 0; }));

  if (TOOLS_NEXUS) ExpectNexus("abs.h5", "5", "wavelength", "absorbance");
}

TEST_F(ToolSpectra, FramesOfOtherSettingsAreNotUsedAndTheFileSaysWhatItHolds) {
  const Env env = Prepared("mismatch");
  // A reference at another exposure: with the dark of the default settings
  // the nearest quantity is dark-subtracted; at that exposure neither fits.
  ASSERT_EQ(RunTool({"grab", "--reference", "-n", "3", "--exposure", "20000"}, With(env, "VCAM_LAMP", "flat"))
                .status,
            0);
  const ToolRun other =
      RunTool({"grab", "-n", "2", "--exposure", "30000", "--quantity", "transmittance", "-o", "t.jdx"}, env);
  // Falling back to another quantity is a warning, not a failure. At 30000 µs neither the dark
  // frame nor either reference fits, so plain counts are written.
  ASSERT_EQ(other.status, 0) << Describe(other);
  EXPECT_TRUE(Contains(other.err, "warning: no dark frame of VC000001 at exposure 30000 µs")) << other.err;
  EXPECT_TRUE(Contains(other.err, "(stored: exposure")) << other.err;
  EXPECT_TRUE(Contains(other.err, "warning: writing counts instead of transmittance")) << other.err;
  Jcamp jcamp = ReadJcamp("t.jdx");
  EXPECT_EQ(jcamp.labels["YUNITS"], "COUNTS");
  EXPECT_TRUE(Contains(jcamp.labels["TITLE"], "counts")) << jcamp.labels["TITLE"];

  // Afterwards only the 20000us reference is left. The default dark frame still fits the next run,
  // which therefore gets as far as subtracting it but cannot divide.
  std::filesystem::remove(ToolPath("config-mismatch/ornis64/VC000001/reference-10000us-g0-o0.txt"));
  for (const auto &entry : std::filesystem::directory_iterator(ToolPath("config-mismatch/ornis64/VC000001")))
    if (entry.path().filename().string().starts_with("reference-") &&
        !Contains(entry.path().filename().string(), "20000us"))
      std::filesystem::remove(entry.path());
  const ToolRun noReference = RunTool({"grab", "-n", "2", "--quantity", "absorbance", "-o", "a.jdx"}, env);
  ASSERT_EQ(noReference.status, 0) << Describe(noReference);
  EXPECT_TRUE(Contains(noReference.err, "warning: writing dark-subtracted instead of absorbance"))
      << noReference.err;
  jcamp = ReadJcamp("a.jdx");
  // Counts and dark-subtracted values share the unit COUNTS, so the title is what tells them
  // apart.
  EXPECT_EQ(jcamp.labels["YUNITS"], "COUNTS");
  EXPECT_TRUE(Contains(jcamp.labels["TITLE"], "dark-subtracted")) << jcamp.labels["TITLE"];
}

TEST_F(ToolSpectra, ZeroReferenceGivesNanWithACount) {
  // Config() and not Prepared(), whose reference is taken with the flat lamp and would have light
  // in it.
  const Env env = Config("zero-reference");
  ASSERT_EQ(RunTool({"grab", "--dark", "-n", "3"}, With(env, "VCAM_LAMP", "dark")).status, 0);
  // The dark lamp as the reference too: no light above the dark anywhere
  // but for the noise.
  ASSERT_EQ(RunTool({"grab", "--reference", "-n", "3"}, With(env, "VCAM_LAMP", "dark")).status, 0);
  const ToolRun run = RunTool({"grab", "-n", "2", "--quantity", "transmittance", "-o", "z.jdx"}, env);
  ASSERT_EQ(run.status, 0) << Describe(run);
  Jcamp jcamp = ReadJcamp("z.jdx");
  const auto nan = static_cast<std::size_t>(
      std::count_if(jcamp.y.begin(), jcamp.y.end(), [](double v) { return std::isnan(v); }));
  // How many pixels are undefined depends on the noise, so the test asks for at least one and then
  // compares the reported number with the table.
  EXPECT_GT(nan, 0u);
  EXPECT_EQ(jcamp.labels["$UNDEFINED PIXELS"], std::to_string(nan));
  EXPECT_TRUE(Contains(run.err, std::to_string(nan) + " undefined (NaN)")) << run.err;
}

TEST_F(ToolSpectra, CsvGainsSettingsAndWavelengthsOnlyWithHeader) {
  const Env env = Prepared("csv");
  ASSERT_EQ(RunTool({"grab", "-n", "2", "-o", "plain.csv"}, env).status, 0);
  const auto plain = FileLines("plain.csv");
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_TRUE(plain[0].starts_with("frame,pixel_0,"));
  EXPECT_TRUE(plain[1].starts_with("1,"));

  ASSERT_EQ(RunTool({"grab", "-n", "2", "--header", "-o", "header.csv"}, env).status, 0);
  const auto lines = FileLines("header.csv");
  // The size is tested before the line is read, so a file of comments alone ends the loop instead
  // of running past the end.
  std::size_t comments = 0;
  while (comments < lines.size() && lines[comments].starts_with("# ")) ++comments;
  ASSERT_GT(comments, 0u);
  // After the comments come four lines: the column names, the wavelengths and two frames.
  ASSERT_EQ(lines.size(), comments + 4);
  EXPECT_TRUE(Contains(lines[0], "serial VC000001")) << lines[0];
  EXPECT_EQ(lines[comments], plain[0]);
  const auto wavelengths = Fields(lines[comments + 1]);
  // One label and 2048 wavelengths, so pixel i is in field i + 1 and the last field, 2048, is
  // pixel 2047 with 861.75 nm.
  ASSERT_EQ(wavelengths.size(), 2049u);
  EXPECT_EQ(wavelengths[0], "wavelength_nm");
  EXPECT_DOUBLE_EQ(std::stod(wavelengths[1]), 350.0);
  EXPECT_DOUBLE_EQ(std::stod(wavelengths[2049 - 1]), 350 + 0.25 * 2047);
  EXPECT_TRUE(lines[comments + 2].starts_with("1,"));
}

TEST(ToolSpectraOptions, BadCombinationsAreUsageErrors) {
  const Env env = Config("options");
  // Holds no status, unlike the cases for calibrate: each of these has to end with 2.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--quantity", "absorbance", "-o", "a.csv"}, "is written to JCAMP-DX or NeXus outputs only"},
      {{"--quantity", "optical-density", "-o", "a.jdx"}, "--quantity must be counts, dark-subtracted"},
      {{"--format", "nexus"}, "NeXus cannot go to standard output"},
      {{"--format", "fits", "-o", "a"}, "--format must be csv, raw, png, nexus or jcamp"},
      {{"--dark", "--reference"}, "give either --dark or --reference"},
      {{"-o", "a.fits"}, "cannot tell the format of 'a.fits'"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"grab"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args, env);
    EXPECT_EQ(run.status, 2) << Describe(run);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
  }
}

// ---- NeXus files that end early ------------------------------------------------------

TEST(ToolNexus, FormatOptionWritesNexusWhateverTheName) {
  // GTEST_SKIP returns from the function it stands in, so this is a macro used in the test body;
  // inside a helper function it would not end the test.
  SKIP_WITHOUT_NEXUS();
  const ToolRun run = RunTool({"grab", "-n", "3", "--format", "nexus", "-o", "run.data"}, Config("format"));
  ASSERT_EQ(run.status, 0) << Describe(run);
  // The axis is "pixel" because this configuration folder holds no calibration.
  ExpectNexus("run.data", "3", "pixel");
}

TEST(ToolNexus, FullDiskKeepsTheFramesWrittenReadable) {
  SKIP_WITHOUT_NEXUS();
  RunOptions options;
  // 3000 frames of 2048 two-byte counts are 12,288,000 bytes before any compression, about twice
  // the limit, so writing fails partway through the run.
  options.fileSizeLimit = 6000000;
  const ToolRun run = RunTool({"grab", "--mode", "free", "--exposure", "2000", "-n", "3000", "-o", "full.h5"},
                              Config("full"), options);
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_TRUE(Contains(run.err, "cannot write 'full.h5': ")) << run.err;
  EXPECT_TRUE(Contains(run.err, "frames written before and stays readable")) << run.err;
  // How many frames fit below the limit is not fixed, hence "more than none" instead of a number.
  ExpectNexus("full.h5", ">0", "pixel");
}

TEST(ToolNexus, FullDiskBeforeAnyFrameLeavesAnOlderFileAsItWas) {
  SKIP_WITHOUT_NEXUS();
  // Plain text, so a file that was replaced, cut or added to shows up in the comparison at the
  // end.
  std::ofstream(ToolPath("old.h5")) << "older run";
  RunOptions options;
  // Three frames alone are only 12,288 bytes. The test depends on the file needing more than this
  // limit before its first frame is in.
  options.fileSizeLimit = 100000;
  const ToolRun run = RunTool({"grab", "-n", "3", "-o", "old.h5"}, Config("full-old"), options);
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_TRUE(Contains(run.err, "'old.h5' was left as it was")) << run.err;
  EXPECT_EQ(FileLines("old.h5"), (std::vector<std::string>{"older run"}));
}

TEST(ToolNexus, InterruptedRunIsClosedAndReadable) {
  SKIP_WITHOUT_NEXUS();
  RunOptions options;
  options.signal = SIGINT;
  options.waitFor = "int.h5";
  const ToolRun run =
      RunTool({"grab", "--mode", "free", "--seconds", "30", "-o", "int.h5"}, Config("int"), options);
  // 128 plus the number of SIGINT, 2, as shells report it; the interruption stays visible to
  // scripts although the file is complete.
  EXPECT_EQ(run.status, 130) << Describe(run);
  EXPECT_TRUE(Contains(run.err, "(interrupted)")) << run.err;
  ExpectNexus("int.h5", ">0", "pixel");
}

}  // namespace
