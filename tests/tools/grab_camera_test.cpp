// SPDX-License-Identifier: GPL-3.0-or-later
// ornis64 grab in this process, on a virtual camera the test drives while the
// grab runs: a camera left acquiring by someone else, a trigger that pauses,
// an endpoint that stalls.
#include <gtest/gtest.h>
#include <ornis64.h>
#include <vcam.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "stream_frames.h"
#include "tool_main.h"
#include "tool_process.h"
#include "tool_text.h"

namespace {

constexpr std::size_t kFrameBytes = 4096;  // the default camera: 2048 pixels

class GrabCameraTest : public testing::Test {
 protected:
  void SetUp() override {
    vcam_reset();
    camera_ = vcam_add_camera(nullptr);
  }
  void TearDown() override { vcam_reset(); }

  // Runs "ornis64 ARGS" here; its standard error goes to `err_`.
  int Grab(std::vector<std::string> args) {
    args.insert(args.begin(), "grab");
    testing::internal::CaptureStderr();
    const int status = cli::ToolMain(args);
    err_ = testing::internal::GetCapturedStderr();
    return status;
  }

  int camera_ = -1;
  std::string err_;
};

// The brightest pixel of each frame in a raw file.
std::vector<int> FramePeaks(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> frame(kFrameBytes);
  std::vector<int> peaks;
  while (in.read(reinterpret_cast<char *>(frame.data()), kFrameBytes)) {
    int peak = 0;
    for (std::size_t i = 0; i < kFrameBytes; i += 2) peak = std::max(peak, frame[i] | (frame[i + 1] << 8));
    peaks.push_back(peak);
  }
  return peaks;
}

// Another program left the camera acquiring at 10 ms; its frames wait in the
// camera. A grab at 2 ms must deliver only frames of 2 ms.
TEST_F(GrabCameraTest, ReturnsOnlyFramesTakenWithItsOwnSettings) {
  const std::string reference = ToolPath("at-10ms.raw");
  ASSERT_EQ(Grab({"--mode", "free", "--exposure", "10000", "-n", "1", "-o", reference}), 0) << err_;
  const auto longPeak = FramePeaks(reference);
  ASSERT_EQ(longPeak.size(), 1u);

  vcam_set_register(camera_, 2, 1);  // running again, free, at 10 ms
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string grabbed = ToolPath("at-2ms.raw");
  ASSERT_EQ(Grab({"--exposure", "2000", "-n", "8", "-o", grabbed}), 0) << err_;
  const auto peaks = FramePeaks(grabbed);
  ASSERT_EQ(peaks.size(), 8u);
  // A fifth of the light: a frame of 10 ms stands out by far.
  for (std::size_t i = 0; i < peaks.size(); ++i)
    EXPECT_LT(peaks[i], longPeak[0] / 2) << "frame " << i << " is an old one";
}

class IdleTriggerTest : public GrabCameraTest, public testing::WithParamInterface<int> {};

// No trigger for a while, then a burst: every frame of the burst arrives.
TEST_P(IdleTriggerTest, ABurstAfterSilenceArrivesWhole) {
  const int silenceMs = GetParam();
  constexpr int kBurst = 40;
  vcam_set_stream_test(camera_, 1);
  vcam_set_trigger_rate(camera_, 0);
  std::thread trigger([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(silenceMs));
    vcam_set_trigger_rate(camera_, 200);
  });
  const std::string path = ToolPath("burst.raw");
  const int status = Grab({"--mode", "trigger", "--exposure", "2000", "-n", std::to_string(kBurst),
                           "--timeout", "60", "-o", path});
  trigger.join();
  EXPECT_EQ(status, 0) << err_;
  const StreamFrames frames = ReadStreamFrames(path, kFrameBytes);
  EXPECT_EQ(frames.fault, "");
  ASSERT_EQ(frames.sequence.size(), static_cast<std::size_t>(kBurst));
  EXPECT_EQ(SequenceGaps(frames.sequence), 0u);
  EXPECT_EQ(vcam_frames_dropped(camera_), 0u);
}

INSTANTIATE_TEST_SUITE_P(Silence, IdleTriggerTest, testing::Values(1000, 5000),
                         [](const auto &info) { return std::to_string(info.param) + "ms"; });

// The endpoint halts: frames pile up in the camera and none arrives. The
// grab says so long before its time-out and keeps what came.
TEST_F(GrabCameraTest, AStalledStreamEndsTheGrab) {
  vcam_bulk_fault(camera_, VCAM_BULK_STALL, 5, 1);
  const std::string path = ToolPath("stalled.csv");
  EXPECT_EQ(Grab({"--mode", "free", "--exposure", "2000", "-n", "100", "--timeout", "60", "-o", path}), 1);
  EXPECT_TRUE(Contains(err_, "ornis64: camera stream stalled after ")) << err_;
  std::ifstream in(path);
  std::string header;
  EXPECT_TRUE(std::getline(in, header));
}

// A transfer the library drops is a loss the arrival rate could not show (a
// trigger sets the pace): the record's mark and the counters tell it.
TEST_F(GrabCameraTest, ATransferTheLibraryDroppedMakesTheRunSuspect) {
  vcam_set_trigger_rate(camera_, 100);
  vcam_bulk_fault(camera_, VCAM_BULK_SHORT, 5, 1);
  const std::string path = ToolPath("short.raw");
  EXPECT_EQ(Grab({"--mode", "trigger", "--exposure", "2000", "-n", "12", "-o", path}), 3) << err_;
  EXPECT_TRUE(Contains(err_,
                       "\nstream counters: transfers_short 1, transfers_overflow 0, transfer_errors 0, "
                       "ring_full 0, camera_drops 0, frames_discarded 0\n"))
      << err_;
  EXPECT_TRUE(Contains(err_,
                       "ornis64: warning: frames were lost: the library marked frame 6 as coming after "
                       "lost frames; the library dropped 1 transfer\n"))
      << err_;
  EXPECT_EQ(FramePeaks(path).size(), 12u);
}

}  // namespace
