// Fixture for tests that run the shipping library against the virtual
// camera: a clean bus and a closed library before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "ornis64.h"
#include "vcam.h"

namespace libtest {

constexpr int32_t kFrame = 4096;  // default camera: 2048 pixels of 2 bytes

// Polls `done` every few milliseconds until it holds or `limit` has passed.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A frame of the camera's stream test mode: a little-endian sequence number,
// then byte i = (seq + i) & 0xFF. False when the frame is not intact.
inline bool read_test_frame(const uint8_t *frame, size_t length, uint32_t &seq) {
  std::memcpy(&seq, frame, sizeof seq);
  for (size_t i = 4; i < length; ++i)
    if (frame[i] != static_cast<uint8_t>(seq + i)) return false;
  return true;
}

inline vcam_camera_config camera_config(const char *serial) {
  vcam_camera_config config{};
  config.serial = serial;
  return config;
}

class LibCamera : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    ls_closedevice();
    expect_nothing_left_with_libusb();
    reset();
  }

  // After a close: no transfer of the reader is still in flight, and the
  // stand-in saw no misuse (a transfer or callback outliving the interface or
  // the handle, a transfer freed in flight).
  static void expect_nothing_left_with_libusb() {
    EXPECT_EQ(vcam_transfers_in_flight(), 0);
    char misuse[256] = "";
    vcam_last_misuse(misuse, sizeof misuse);
    EXPECT_EQ(vcam_misuse_count(), 0) << misuse;
  }

  static void reset() {
    ls_closedevice();
    vcam_reset();
    ls_enumdevices();  // drops the table's references to the old devices
    ls_initialize(4194304, 4096);
    ls_setpacketlength(4096);
  }

  // Plugs in one camera, enumerates and opens it.
  int open_camera(const char *serial = "CAM0001") {
    const vcam_camera_config config = camera_config(serial);
    const int id = vcam_add_camera(&config);
    EXPECT_EQ(ls_enumdevices(), 1);
    EXPECT_EQ(ls_opendevicebyindex(0), 0);
    return id;
  }

  // Free-running acquisition of numbered test frames, one per `period_us`.
  static void start_stream(int id, uint32_t period_us) {
    vcam_set_stream_test(id, 1);
    vcam_set_readout_us(id, period_us);
    vcam_set_register(id, 1, 2);
    vcam_set_register(id, 3, period_us);
    vcam_set_register(id, 2, 1);
  }
  static void stop_stream(int id) { vcam_set_register(id, 2, 0); }

  static int32_t held() { return ls_getpipe(nullptr, 0); }

  // True once every frame the camera delivered (made and not dropped by its
  // own buffer) is in the FIFO; for a stopped camera and a consumer that has
  // taken nothing yet.
  static bool all_delivered_frames_held(int id) {
    return static_cast<uint64_t>(held() / kFrame) == vcam_frames_produced(id) - vcam_frames_dropped(id);
  }
};

}  // namespace libtest
