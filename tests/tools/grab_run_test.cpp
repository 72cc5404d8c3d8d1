// SPDX-License-Identifier: GPL-3.0-or-later
// ornis64 grab as scripts use it, as a separate program on the virtual
// camera: the files it writes, its summary and its exit status when frames
// are lost, outputs fail, the camera goes away or a signal ends the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "stream_frames.h"
#include "tool_files.h"
#include "tool_process.h"
#include "tool_text.h"

#if TOOLS_PNG
#include <QImage>
#endif

namespace {

using Env = std::map<std::string, std::string>;

// ---- layouts -----------------------------------------------------------------

struct CsvCase {
  std::string name;
  std::vector<std::string> args;
  std::size_t pixels;  // VCAM_PIXELS: 3648 makes the camera's frame longer than the default
  std::size_t rows;
  bool averaged;
  std::string summaryTail;  // how the summary line ends
};
void PrintTo(const CsvCase &c, std::ostream *os) { *os << c.name; }

class GrabCsvTest : public testing::TestWithParam<CsvCase> {};

TEST_P(GrabCsvTest, WritesOneRowPerFrameOrMean) {
  const CsvCase &c = GetParam();
  std::vector<std::string> args = {"grab", "-o", "frames.csv"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ToolRun run = RunTool(args, {{"VCAM_PIXELS", std::to_string(c.pixels)}});
  ASSERT_EQ(run.status, 0) << Describe(run);

  const auto lines = FileLines("frames.csv");
  ASSERT_EQ(lines.size(), c.rows + 1);
  const auto header = Fields(lines[0]);
  ASSERT_EQ(header.size(), c.pixels + 1);
  EXPECT_EQ(header[0], c.averaged ? "average" : "frame");
  EXPECT_EQ(header[1], "pixel_0");
  EXPECT_EQ(header.back(), "pixel_" + std::to_string(c.pixels - 1));
  for (std::size_t row = 1; row < lines.size(); ++row) {
    const auto fields = Fields(lines[row]);
    ASSERT_EQ(fields.size(), c.pixels + 1) << row;
    ASSERT_EQ(fields[0], std::to_string(row));
    for (std::size_t i = 1; i < fields.size(); ++i) {
      std::size_t used = 0;
      const double value = std::stod(fields[i], &used);
      ASSERT_EQ(used, fields[i].size()) << fields[i];
      ASSERT_TRUE(value >= 0 && value <= 65535) << fields[i];
      // whole counts for frames, two decimals for means
      ASSERT_EQ(fields[i].find('.') == std::string::npos, !c.averaged) << fields[i];
    }
  }
  // frames, frames/s, bytes/s and the bytes left in the library's buffer
  for (const char *part : {" in ", " s: ", " frames/s, ", "/s; "})
    EXPECT_TRUE(Contains(run.err, part)) << part << "\n" << run.err;
  EXPECT_TRUE(Contains(run.err, c.summaryTail)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, GrabCsvTest,
    testing::Values(
        CsvCase{"ThreeFrames", {"-n", "3"}, 2048, 3, false, " held in the library's buffer at the stop\n"},
        CsvCase{"LongerFrames",
                {"-n", "2", "--mode", "free"},
                3648,
                2,
                false,
                " held in the library's buffer at the stop\n"},
        CsvCase{"TwoMeans",
                {"-n", "6", "--average", "3", "--gain", "10", "--offset", "-5"},
                2048,
                2,
                true,
                " held in the library's buffer at the stop\n"},
        CsvCase{"OneMean", {"--average", "2", "--exposure", "5000"}, 2048, 1, true, "stop\n"},
        // A short last group makes no mean; the summary says so.
        CsvCase{"LeftOver",
                {"-n", "8", "--average", "3"},
                2048,
                2,
                true,
                "stop; 2 frames left over, fewer than --average 3, not written\n"}),
    [](const auto &info) { return info.param.name; });

TEST(GrabTest, CsvGoesToStandardOutputWithoutAFile) {
  const ToolRun run = RunTool({"grab"});
  ASSERT_EQ(run.status, 0) << Describe(run);
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("frame,pixel_0,pixel_1,")) << lines[0].substr(0, 40);
  EXPECT_EQ(Fields(lines[1]).size(), 2049u);
}

#if TOOLS_PNG
TEST(GrabTest, PngDecodesWithTheAskedSizeAndShowsACurve) {
  // One acquisition, two files.
  const ToolRun run =
      RunTool({"grab", "-n", "2", "--size", "640x400", "-o", "frame.png", "-o", "frames2.raw"});
  ASSERT_EQ(run.status, 0) << Describe(run);
  EXPECT_EQ(std::filesystem::file_size(ToolPath("frames2.raw")), 2u * 2048u * 2u);
  QImage image(QString::fromStdString(ToolPath("frame.png")));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 640);
  EXPECT_EQ(image.height(), 400);
  // Title, axes and the curve: far more than a blank picture's few colours.
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 20u);
}

// The plot says what it shows: the settings of its frames, how many it
// averages and when they were taken.
TEST(GrabTest, PngCarriesACaptionOfWhatItShows) {
  const ToolRun run = RunTool(
      {"grab", "--mode", "free", "--exposure", "10000", "--gain", "20", "--average", "3", "-o", "cap.png"});
  ASSERT_EQ(run.status, 0) << Describe(run);
  QImage image(QString::fromStdString(ToolPath("cap.png")));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.text("Title").toStdString(), "USB Line Camera");
  const std::string caption = image.text("Description").toStdString();
  for (const char *part : {"exposure 10000 µs, ", "gain 20 (", " V/V), offset ", ", mean of 3 frames, 20"})
    EXPECT_TRUE(Contains(caption, part)) << part << "\n" << caption;
}
#endif

// ---- loss --------------------------------------------------------------------

struct LossCase {
  std::string name;
  std::string busRate;  // VCAM_BUS_RATE, bytes per second
  std::string exposure;
  std::string frames;
  bool lost;  // the transport cannot keep up
};
void PrintTo(const LossCase &c, std::ostream *os) { *os << c.name; }

class GrabLossTest : public testing::TestWithParam<LossCase> {};

// Sequence-numbered frames show what the camera made; the tool's status
// must agree with them.
TEST_P(GrabLossTest, ExitStatusTellsWhetherFramesWereLost) {
  const LossCase &c = GetParam();
  const ToolRun run =
      RunTool({"grab", "--mode", "free", "--exposure", c.exposure, "-n", c.frames, "-o", "stream.raw"},
              {{"VCAM_STREAM_TEST", "1"}, {"VCAM_BUS_RATE", c.busRate}});
  const StreamFrames frames = ReadStreamFrames(ToolPath("stream.raw"), 4096);
  EXPECT_EQ(frames.fault, "");
  ASSERT_EQ(frames.sequence.size(), std::stoul(c.frames)) << Describe(run);
  const std::size_t gaps = SequenceGaps(frames.sequence);
  if (c.lost) {
    EXPECT_EQ(run.status, 3) << Describe(run);
    EXPECT_GT(gaps, 0u) << "the warning must not be a false alarm";
    EXPECT_TRUE(Contains(run.err, "ornis64: warning: frames were lost: ")) << run.err;
  } else {
    EXPECT_EQ(run.status, 0) << Describe(run);
    EXPECT_EQ(gaps, 0u);
    EXPECT_FALSE(Contains(run.err, "lost")) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Transport, GrabLossTest,
                         testing::Values(LossCase{"Sustained", "40000000", "10000", "150", false},
                                         // 1 MB/s carries about 240 frames a second of the 500 made
                                         LossCase{"BusTooSlow", "1000000", "2000", "100", true}),
                         [](const auto &info) { return info.param.name; });

// ---- outputs -----------------------------------------------------------------

struct OutputCase {
  std::string name;
  std::string path;
  std::string reason;
  bool needsNonRoot = false;  // root may write into a read-only file
};
void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class UnwritableOutputTest : public testing::TestWithParam<OutputCase> {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::create_directory(ToolPath("taken.csv"));
    std::ofstream(ToolPath("plain")) << "a file\n";
    std::ofstream(ToolPath("locked.csv")) << "kept\n";
    chmod(ToolPath("locked.csv").c_str(), 0444);
  }
};

// The failure comes before the acquisition: no summary, and the output that
// could be opened is not left behind.
TEST_P(UnwritableOutputTest, FailsBeforeAnyFrameIsTaken) {
  const OutputCase &c = GetParam();
  if (c.needsNonRoot && geteuid() == 0) GTEST_SKIP() << "root writes into read-only files";
  std::filesystem::remove(ToolPath("good.raw"));
  const ToolRun run = RunTool({"grab", "-n", "2", "-o", "good.raw", "-o", c.path});
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_TRUE(Contains(run.err, "ornis64: cannot open '" + c.path + "' for writing: " + c.reason + "\n"))
      << Describe(run);
  EXPECT_FALSE(Contains(run.err, "frames/s")) << run.err;
  EXPECT_TRUE(Contains(run.err, "ornis64: 'good.raw' was not created\n")) << Describe(run);
  EXPECT_FALSE(std::filesystem::exists(ToolPath("good.raw")));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnwritableOutputTest,
    testing::Values(OutputCase{"FolderNamedLikeTheFile", "taken.csv", "Is a directory"},
                    OutputCase{"PathThroughAFile", "plain/frames.csv", "Not a directory"},
                    OutputCase{"MissingFolder", "missing/frames.csv", "No such file or directory"},
                    OutputCase{"ReadOnlyFile", "locked.csv", "Permission denied", true}),
    [](const auto &info) { return info.param.name; });

// A device (here /dev/full through a link) is written in place: the other
// outputs are whole, the status says the run failed, and the link stays.
TEST(GrabTest, AFullDiskCostsOnlyTheOutputOnIt) {
  std::filesystem::remove(ToolPath("full.raw"));
  std::filesystem::create_symlink("/dev/full", ToolPath("full.raw"));
  const ToolRun run = RunTool(
      {"grab", "--mode", "free", "--exposure", "2000", "-n", "100", "-o", "full.raw", "-o", "whole.csv"});
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_TRUE(Contains(
      run.err, "ornis64: cannot write 'full.raw': No space left on device; 'full.raw' is incomplete\n"))
      << Describe(run);
  EXPECT_TRUE(Contains(run.err, "ornis64: wrote 'whole.csv'\n")) << Describe(run);
  EXPECT_TRUE(std::filesystem::is_symlink(ToolPath("full.raw")));
  EXPECT_EQ(FileLines("whole.csv").size(), 101u);
}

// ---- files that were there before --------------------------------------------

std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct KeepCase {
  std::string name;
  std::string file;  // there before the run, in a folder of the case's own
  std::vector<std::string> args;
  Env env;
  long fileSizeLimit = 0;
  std::string message;  // follows "ornis64: " and ends a line
};
void PrintTo(const KeepCase &c, std::ostream *os) { *os << c.name; }

class ExistingFileTest : public testing::TestWithParam<KeepCase> {};

// A missing trigger, a pulled cable or a full disk must not cost yesterday's
// run: the file stays byte for byte, and no temporary file is left beside it.
TEST_P(ExistingFileTest, IsLeftAsItWasWhenTheRunHasNothingToKeep) {
  const KeepCase &c = GetParam();
  const std::string folder = ToolPath(c.name);
  std::filesystem::create_directory(folder);
  const std::string path = c.name + "/" + c.file;
  std::string before = "yesterday,important\n1,2\n";
  before.resize(100 * 1024, '\x5a');
  std::ofstream(ToolPath(path), std::ios::binary) << before;

  std::vector<std::string> args = {"grab", "-o", path};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunOptions options;
  options.fileSizeLimit = c.fileSizeLimit;
  const ToolRun run = RunTool(args, c.env, options);
  EXPECT_EQ(run.status, 1) << Describe(run);
  std::string message = c.message;
  for (std::size_t at; (at = message.find("PATH")) != std::string::npos;) message.replace(at, 4, path);
  EXPECT_TRUE(Contains(run.err, "ornis64: " + message + "\n")) << message << "\n" << Describe(run);
  EXPECT_TRUE(ReadBytes(ToolPath(path)) == before) << "the old file changed";
  EXPECT_EQ(FolderEntries(folder), std::set<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ExistingFileTest,
    testing::Values(
        KeepCase{"NoFrameBeforeTheTimeout",
                 "run.csv",
                 {"--exposure", "2000000", "--timeout", "0.5", "-n", "5"},
                 {},
                 0,
                 "'PATH' was left as it was"},
        KeepCase{"SecondOutputCannotBeOpened",
                 "precious.csv",
                 {"-n", "2", "-o", "/nonexistent/y.raw"},
                 {},
                 0,
                 "'PATH' was left as it was"},
        KeepCase{"NoCamera", "run.csv", {}, {{"VCAM_CAMERAS", "0"}}, 0, "'PATH' was left as it was"},
        KeepCase{"UnpluggedBeforeTheFirstFrame",
                 "run.raw",
                 {"-n", "5"},
                 {{"VCAM_UNPLUG_AFTER", "0"}},
                 0,
                 "'PATH' was left as it was"},
        KeepCase{"DiskFullMidRun",
                 "run.raw",
                 {"--mode", "free", "--exposure", "2000", "-n", "200"},
                 {},
                 64 * 1024,
                 "cannot write 'PATH': File too large; the partial file was removed and 'PATH' was left as "
                 "it was"}),
    [](const auto &info) { return info.param.name; });

TEST(ExistingFileTest, IsReplacedByASuccessfulRunAndKeepsItsPermissions) {
  std::filesystem::create_directory(ToolPath("replaced"));
  std::ofstream(ToolPath("replaced/run.csv")) << "yesterday\n";
  chmod(ToolPath("replaced/run.csv").c_str(), 0640);
  const ToolRun run = RunTool({"grab", "-n", "2", "-o", "replaced/run.csv"});
  ASSERT_EQ(run.status, 0) << Describe(run);
  const auto lines = FileLines("replaced/run.csv");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("frame,pixel_0,")) << lines[0].substr(0, 40);
  struct stat status {};
  ASSERT_EQ(stat(ToolPath("replaced/run.csv").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderEntries(ToolPath("replaced")), std::set<std::string>{"run.csv"});
}

// With no frame at all the summary says how long the grab waited for one.
TEST(GrabTest, ATimeOutWithoutFramesSaysHowLongItWaited) {
  const ToolRun run = RunTool({"grab", "--exposure", "2000000", "--timeout", "0.5", "-o", "never.csv"});
  EXPECT_EQ(run.status, 1) << Describe(run);
  const auto at = run.err.find("0 frames in ");
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_GE(std::stod(run.err.substr(at + 12)), 0.5) << run.err;
  EXPECT_TRUE(Contains(run.err, "ornis64: 'never.csv' was not created\n")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(ToolPath("never.csv")));
}

// ---- the end of a run --------------------------------------------------------

// What came before the camera went away replaces the old file.
TEST(GrabTest, ACameraThatGoesAwayEndsTheGrabAndKeepsItsFrames) {
  std::ofstream(ToolPath("partial.csv")) << "yesterday\n";
  // A time-out far beyond the run: the grab must not wait for it.
  const ToolRun run = RunTool({"grab", "--mode", "free", "-n", "5", "--timeout", "60", "-o", "partial.csv"},
                              {{"VCAM_UNPLUG_AFTER", "2"}});
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_TRUE(
      Contains(run.err, "ornis64: camera disconnected after 2 frames\nornis64: wrote 'partial.csv'\n"))
      << Describe(run);
  EXPECT_EQ(FileLines("partial.csv").size(), 3u);
}

struct SignalCase {
  std::string name;
  int signal;
  int status;
};
void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class GrabSignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(GrabSignalTest, WritesWhatCameAndExitsWithTheSignalsStatus) {
  const SignalCase &c = GetParam();
  const std::string file = c.name + ".csv";
  RunOptions options;
  options.signal = c.signal;
  options.waitFor = file;
  const ToolRun run = RunTool({"grab", "--mode", "free", "--seconds", "120", "-o", file}, {}, options);
  EXPECT_EQ(run.status, c.status) << Describe(run);
  EXPECT_TRUE(Contains(run.err, "at the stop (interrupted)\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, "ornis64: wrote '" + file + "'\n")) << run.err;
  const auto lines = FileLines(file);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back().substr(0, lines.back().find(',')), std::to_string(lines.size() - 1));
}

INSTANTIATE_TEST_SUITE_P(Signals, GrabSignalTest,
                         testing::Values(SignalCase{"Interrupt", SIGINT, 130},
                                         SignalCase{"Terminate", SIGTERM, 143}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
