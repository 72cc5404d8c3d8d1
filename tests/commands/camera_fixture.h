// A virtual camera, enumerated and opened through the library, with helpers
// to read the control transfers that crossed the wire.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ornis64.h"
#include "vcam.h"
#include "wire_log_entries.h"

// Command tests describe the control transfers they expect, call the library and have the log
// compared with that list in order. The fixture gives them one open simulated camera, and clears
// the log after opening it, so a test sees only transfers caused by its own calls.
struct Wire {
  uint8_t type;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;
  std::vector<uint8_t> out_data;  // checked for OUT requests only
};

inline std::vector<uint8_t> bytes(const std::string &text) { return {text.begin(), text.end()}; }

inline void expect_wire(const std::vector<Wire> &expected, uint32_t timeout) {
  const std::vector<vcam_log_entry> log = control_log();
  // Stops at a differing count, so the loop below never indexes past the end of the log.
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("transfer " + std::to_string(i));
    const Wire &w = expected[i];
    const vcam_log_entry &e = log[i];
    EXPECT_EQ(e.bm_request_type, w.type);
    EXPECT_EQ(e.b_request, w.request);
    EXPECT_EQ(e.w_value, w.value);
    EXPECT_EQ(e.w_index, w.index);
    EXPECT_EQ(e.w_length, w.length);
    EXPECT_EQ(e.timeout, timeout);
    if (w.type == 0x40) {
      EXPECT_EQ(std::vector<uint8_t>(e.data, e.data + e.data_length), w.out_data);
    }
  }
}

class CameraTest : public ::testing::Test {
 protected:
  // Can be called again from a test to change the sensor type: the reset drops the earlier camera,
  // which keeps index 0 valid for the new one.
  void open_camera(uint16_t sensor_type) {
    vcam_reset();
    vcam_camera_config cfg{};
    cfg.serial = "CMD0001";
    cfg.sensor_type = sensor_type;
    cam = vcam_add_camera(&cfg);
    ASSERT_EQ(ls_enumdevices(), 1);
    ASSERT_EQ(ls_opendevicebyindex(0), 0);
    vcam_log_clear();
  }
  void SetUp() override { open_camera(0x1000); }
  void TearDown() override {
    // Closes before the reset, while the simulated camera behind the open device still exists.
    ls_closedevice();
    vcam_reset();
  }
  int cam = -1;
};
