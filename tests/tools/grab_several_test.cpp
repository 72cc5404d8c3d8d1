// SPDX-License-Identifier: GPL-3.0-or-later
// ornis64 grab from several cameras at once, each on a thread of its own, as
// a separate program on the virtual camera: a file per camera, a pulled cable
// that costs only its own camera, Ctrl-C that ends them all.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "stream_frames.h"
#include "tool_files.h"
#include "tool_process.h"
#include "tool_text.h"

namespace {

// ---- several cameras ---------------------------------------------------------

struct SeveralCase {
  std::string name;
  std::string unplugAfter;  // VCAM_UNPLUG_AFTER, one item per camera
  int status;
  std::vector<std::size_t> frames;  // in each camera's file, in --serial order
  std::string message;              // expected on standard error
};
void PrintTo(const SeveralCase &c, std::ostream *os) { *os << c.name; }

class GrabSeveralTest : public testing::TestWithParam<SeveralCase> {};

// Each camera to its own file, named by its serial, with the same settings;
// a camera pulled mid-run costs only its own frames, and the status is the
// worst of them.
TEST_P(GrabSeveralTest, EachCameraWritesItsOwnFile) {
  const SeveralCase &c = GetParam();
  const std::string folder = ToolPath(c.name);
  std::filesystem::create_directory(folder);
  const ToolRun run =
      RunTool({"grab", "--serial", "VC000003", "--serial", "VC000001", "--mode", "free", "--exposure", "2000",
               "-n", "40", "-o", c.name + "/run.raw", "-o", c.name + "/run.csv"},
              {{"VCAM_CAMERAS", "3"}, {"VCAM_STREAM_TEST", "1"}, {"VCAM_UNPLUG_AFTER", c.unplugAfter}});
  EXPECT_EQ(run.status, c.status) << Describe(run);
  EXPECT_TRUE(Contains(run.err, c.message)) << c.message << "\n" << Describe(run);
  const std::vector<std::string> serials = {"VC000003", "VC000001"};
  for (std::size_t i = 0; i < serials.size(); ++i) {
    const StreamFrames frames = ReadStreamFrames(folder + "/run-" + serials[i] + ".raw", 4096);
    EXPECT_EQ(frames.fault, "") << serials[i];
    EXPECT_EQ(frames.sequence.size(), c.frames[i]) << serials[i];
    EXPECT_EQ(SequenceGaps(frames.sequence), 0u) << serials[i];
    EXPECT_EQ(FileLines(c.name + "/run-" + serials[i] + ".csv").size(), c.frames[i] + 1) << serials[i];
    EXPECT_TRUE(Contains(run.err, serials[i] + ": " + std::to_string(c.frames[i]) + " frames in "))
        << run.err;
  }
  EXPECT_EQ(FolderEntries(folder).size(), 4u);  // nothing else, no temporary file
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, GrabSeveralTest,
    testing::Values(SeveralCase{"AllWhole", "", 0, {40, 40}, " held in the library's buffer at the stop\n"},
                    // The third camera (VC000003) is pulled after 10 transfers.
                    SeveralCase{"OneUnplugged",
                                ",,10",
                                1,
                                {10, 40},
                                "ornis64: VC000003: camera disconnected after 10 frames\n"
                                "ornis64: VC000003: wrote '"}),
    [](const auto &info) { return info.param.name; });

TEST(GrabSeveralTest, CameraFailuresAreEachCamerasOwn) {
  const ToolRun run =
      RunTool({"grab", "--serial", "VC000001", "--serial", "NOPE", "-n", "2", "-o", "two.csv"},
              {{"VCAM_CAMERAS", "2"}});
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_TRUE(Contains(run.err, "ornis64: NOPE: OPEN DEVICE: ")) << run.err;
  EXPECT_TRUE(Contains(run.err, "ornis64: NOPE: no camera has the serial number 'NOPE'")) << run.err;
  EXPECT_EQ(FileLines("two-VC000001.csv").size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(ToolPath("two-NOPE.csv")));
}

TEST(GrabSeveralTest, AnInterruptEndsEveryCameraAndKeepsItsFrames) {
  RunOptions options;
  options.signal = SIGINT;
  options.waitFor = "sigint-VC000002.csv";
  const ToolRun run = RunTool({"grab", "--serial", "VC000001", "--serial", "VC000002", "--mode", "free",
                               "--seconds", "120", "-o", "sigint.csv"},
                              {{"VCAM_CAMERAS", "2"}}, options);
  EXPECT_EQ(run.status, 130) << Describe(run);
  for (const std::string serial : {"VC000001", "VC000002"}) {
    EXPECT_TRUE(Contains(run.err, "ornis64: " + serial + ": wrote 'sigint-" + serial + ".csv'\n")) << run.err;
    EXPECT_GE(FileLines("sigint-" + serial + ".csv").size(), 2u);
  }
}

}  // namespace
