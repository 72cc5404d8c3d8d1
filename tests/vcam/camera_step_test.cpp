// The camera's non-blocking bulk form, as an event-driven front end uses it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "camera.h"

namespace {

using namespace vcam;

// Drives the camera without libusb: next_data_time() tells when to come back, and bulk_step() does
// what it can at the given time without waiting.
TEST(CameraStep, StepsFollowFramesAndPacing) {
  Camera camera(0, CameraConfig{});
  const uint64_t session = camera.session();
  std::vector<uint8_t> space(4096);
  EXPECT_EQ(camera.next_data_time(), TimePoint::max()) << "stopped: nothing will come";
  auto idle = camera.bulk_step(session, space, Clock::now());
  EXPECT_EQ(idle.bytes, 0u);
  EXPECT_FALSE(idle.complete);

  camera.set_bus_rate(4096e3);  // one frame per millisecond on the bus
  camera.set_stream_test(true);
  camera.set_register(2, 1);
  const TimePoint first = camera.next_data_time();
  // Must hold before the sleep below, which would otherwise never end.
  ASSERT_NE(first, TimePoint::max());
  std::this_thread::sleep_until(first);

  const TimePoint now = Clock::now();
  auto step = camera.bulk_step(session, space, now);
  EXPECT_EQ(step.error, 0);
  EXPECT_EQ(step.bytes, 4096u);
  EXPECT_TRUE(step.complete);
  // 4096 bytes at 4,096,000 bytes per second take 1000 microseconds. The step returns at once and
  // gives the end as a later time.
  EXPECT_GE(step.done_at - now, std::chrono::microseconds(900)) << "the bus needs its time";
  EXPECT_EQ(space[0], 0) << "frame 0";

  EXPECT_EQ(camera.begin_bulk(), BulkFault::kNone);
  // Lets one transfer pass, then stalls one; the third is normal again.
  camera.set_bulk_fault(BulkFault::kStall, 1, 1);
  EXPECT_EQ(camera.begin_bulk(), BulkFault::kNone);
  camera.end_bulk(0);
  EXPECT_EQ(camera.begin_bulk(), BulkFault::kStall);
  EXPECT_EQ(camera.begin_bulk(), BulkFault::kNone);

  camera.unplug();
  EXPECT_EQ(camera.bulk_step(session, space, Clock::now()).error, usb_error::kNoDevice);
}

}  // namespace
