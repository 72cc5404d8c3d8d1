// The camera API through the kernel's xHCI driver and Debian's libusb: two
// cameras, each on a usbredir connection of its own, open at once through
// handles and read by a thread each; and hot-plug as libusb's own hot-plug
// learns it from the kernel (through udevd), when one of them leaves the bus
// and comes back while the other streams on.
#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_identity.h"
#include "hotplug_announcements.h"
#include "ornis64.h"
#include "side_channel_client.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kReadWaitMs = 3000;
constexpr uint64_t kFrames = 200;
// 25 and 20 frames per second: the camera's own buffer of four frames then
// spans 160 ms or more, so a virtual machine paused for a moment on a busy
// host does not make either camera drop frames.
constexpr uint32_t kExposures[2] = {40000, 50000};

std::string serial_of(int camera) {
  return camera == 0 ? realstack::bench_identity().serial : realstack::second_identity().serial;
}

std::string command_to(int camera, const std::string &line) {
  return camera == 0 ? realstack::command(line) : realstack::command_at(realstack::kSecondSideChannel, line);
}

// Polls `done` until it holds or a generous bound has passed: a hang detector,
// not a measure of speed.
bool eventually(const std::function<bool()> &done) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool listed(const std::string &serial) {
  ornis64_device devices[8] = {};
  const int32_t count = ornis64_list(devices, 8);
  for (int32_t i = 0; i < count && i < 8; ++i)
    if (serial == devices[i].serial) return true;
  return false;
}

// The camera's own frame counter, which its test pattern carries in the
// first four bytes.
uint32_t camera_sequence(const std::vector<uint16_t> &pixels) {
  uint32_t seq;
  std::memcpy(&seq, pixels.data(), sizeof seq);
  return seq;
}

// Reads frames of one free-running camera on a thread of its own, `count` of
// them (0: until stopped), and checks each record: sequence numbers without
// a gap, a monotonic time that rises, no loss, the camera's exposure.
class Reader {
 public:
  Reader(ornis64_camera *camera, uint32_t exposure_us, uint64_t count)
      : camera_(camera), exposure_us_(exposure_us), count_(count), thread_([this] { Run(); }) {}
  ~Reader() { Stop(); }

  // Waits until the reader has its frames or has found a fault.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Stop() {
    stop_ = true;
    Join();
  }
  // After Join or Stop: the first fault found, or "".
  const std::string &failure() const { return failure_; }
  uint64_t frames() const { return frames_; }

 private:
  void Run() {
    ornis64_info info{};
    if (ornis64_get_info(camera_, &info) != 0) {
      failure_ = "no info";
      return;
    }
    std::vector<uint16_t> pixels(static_cast<size_t>(info.pixel_count));
    ornis64_frame record{};
    int64_t last_time = 0;
    uint32_t first_of_camera = 0;
    for (uint64_t n = 0; !stop_ && (count_ == 0 || n < count_); ++n) {
      const int32_t rc = ornis64_read_frame(camera_, pixels.data(), pixels.size(), &record, kReadWaitMs);
      const std::string at = "frame " + std::to_string(n) + ": ";
      if (rc != 0) {
        failure_ = at + "read gave " + ls_geterrorstring(rc);
      } else if (record.sequence != n) {
        failure_ = at + "sequence " + std::to_string(record.sequence);
      } else if (n > 0 && record.monotonic_ns <= last_time) {
        failure_ = at + "monotonic time did not rise";
      } else if (record.flags & ORNIS64_FRAME_LOSS_BEFORE) {
        failure_ = at + "frames lost before it";
      } else if (record.exposure_us != exposure_us_ || record.mode != ORNIS64_MODE_FREE ||
                 record.pixels != pixels.size()) {
        failure_ = at + "exposure " + std::to_string(record.exposure_us) + " us, mode " +
                   std::to_string(record.mode) + ", " + std::to_string(record.pixels) + " pixels";
      } else if (n > 0 && camera_sequence(pixels) != first_of_camera + static_cast<uint32_t>(n)) {
        failure_ = at + "the camera's frame " + std::to_string(camera_sequence(pixels) - first_of_camera);
      }
      if (!failure_.empty()) return;
      if (n == 0) first_of_camera = camera_sequence(pixels);
      last_time = record.monotonic_ns;
      frames_ = n + 1;
    }
  }

  ornis64_camera *camera_;
  uint32_t exposure_us_;
  uint64_t count_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> frames_{0};
  std::string failure_;
  std::thread thread_;  // last: starts once the rest is set
};

class TwoCameras : public ::testing::Test {
 protected:
  void SetUp() override {
    realstack::plug_bench_camera();
    realstack::plug_second_camera();
    ASSERT_TRUE(eventually([] { return listed(serial_of(0)) && listed(serial_of(1)); }))
        << "the library does not list both cameras";
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(OpenFreeRunning(i));
  }
  void TearDown() override {
    for (ornis64_camera *&camera : cameras_) {
      ornis64_close(camera);
      camera = nullptr;
    }
  }

  void OpenFreeRunning(int i) {
    command_to(i, "stream_test 1");
    ASSERT_EQ(ornis64_open(serial_of(i).c_str(), &cameras_[i]), 0) << serial_of(i);
    ASSERT_EQ(ornis64_set_exposure(cameras_[i], kExposures[i]), 0);
    ASSERT_EQ(ornis64_set_mode(cameras_[i], ORNIS64_MODE_FREE), 0);
  }

  ornis64_camera *cameras_[2] = {nullptr, nullptr};
};

TEST_F(TwoCameras, StreamAtOnceEveryFrameRecordedInOrder) {
  for (ornis64_camera *camera : cameras_) ASSERT_EQ(ornis64_start(camera), 0);
  Reader first(cameras_[0], kExposures[0], kFrames);
  Reader second(cameras_[1], kExposures[1], kFrames);
  first.Join();
  second.Join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(serial_of(i));
    const Reader &reader = i == 0 ? first : second;
    EXPECT_EQ(reader.failure(), "");
    EXPECT_EQ(reader.frames(), kFrames);
    ornis64_stream_stats stats{};
    ASSERT_EQ(ornis64_get_stream_stats(cameras_[i], &stats), 0);
    EXPECT_EQ(stats.frames_delivered, kFrames);
    EXPECT_EQ(stats.transfers_short + stats.transfers_overflow + stats.transfer_errors, 0u);
    EXPECT_EQ(stats.camera_drops, 0u);
    EXPECT_EQ(command_to(i, "dropped"), "0");
  }
}

// Last in its program: the second camera comes back at another address.
TEST_F(TwoCameras, HotPlugAnnouncesTheSecondLeavingAndReturningOnce) {
  for (ornis64_camera *camera : cameras_) ASSERT_EQ(ornis64_start(camera), 0);
  Announcements announcements;
  int32_t id = 0;
  ASSERT_EQ(ornis64_hotplug_register(&Announcements::Note, &announcements, &id), 0);
  Reader first(cameras_[0], kExposures[0], 0);
  ornis64_info info{};
  ASSERT_EQ(ornis64_get_info(cameras_[1], &info), 0);
  std::vector<uint16_t> pixels(static_cast<size_t>(info.pixel_count));
  ASSERT_EQ(ornis64_read_frame(cameras_[1], pixels.data(), pixels.size(), nullptr, kReadWaitMs), 0);

  command_to(1, "unplug");
  ASSERT_TRUE(eventually([&] { return announcements.Count() >= 1; })) << "no announcement of the unplug";
  // What the library held is read out, then the camera is reported gone.
  int32_t rc = 0;
  for (int held = 0; rc == 0 && held < 100; ++held)
    rc = ornis64_read_frame(cameras_[1], pixels.data(), pixels.size(), nullptr, kReadWaitMs);
  EXPECT_EQ(rc, LIBUSB_ERROR_NO_DEVICE) << ls_geterrorstring(rc);
  ornis64_close(cameras_[1]);
  cameras_[1] = nullptr;

  command_to(1, "plug");
  ASSERT_TRUE(eventually([&] { return announcements.Count() >= 2; })) << "no announcement of the return";
  // The first camera streams on meanwhile, and nothing more is announced.
  const uint64_t at_return = first.frames();
  EXPECT_TRUE(eventually([&] { return first.frames() >= at_return + 25; })) << "the first camera stopped";
  first.Stop();
  ornis64_hotplug_deregister(id);
  const std::vector<std::pair<int32_t, std::string>> expected = {{ORNIS64_HOTPLUG_LEFT, serial_of(1)},
                                                                 {ORNIS64_HOTPLUG_ARRIVED, serial_of(1)}};
  EXPECT_EQ(announcements.seen, expected);
  EXPECT_EQ(first.failure(), "");

  // The camera that came back opens by its serial number and streams.
  ASSERT_NO_FATAL_FAILURE(OpenFreeRunning(1));
  ASSERT_EQ(ornis64_start(cameras_[1]), 0);
  Reader returned(cameras_[1], kExposures[1], 20);
  returned.Join();
  EXPECT_EQ(returned.failure(), "");
  EXPECT_EQ(returned.frames(), 20u);
}

}  // namespace
