// The camera used from several threads at once, as the library does: a
// reader thread in bulk transfers while another thread sends commands.
#include <atomic>
#include <chrono>
#include <thread>

#include "vcam_fixture.h"

namespace {

TEST_F(VcamTest, ControlAndBulkOnTwoThreads) {
  const int cam = add_camera("M1", 0x1002, 1024);
  auto *h = open("M1");
  ASSERT_NE(h, nullptr);
  vcam_set_bus_rate(0);
  vcam_set_stream_test(cam, 1);
  vcam_set_readout_us(cam, 200);
  ASSERT_EQ(command(h, "s3:200\r"), "g255:0;");
  ASSERT_EQ(command(h, "s2:1\r"), "g255:0;");

  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::atomic<int> faults{0};
  std::thread reader([&] {
    std::vector<uint8_t> frame(2048);
    uint32_t last = 0;
    bool first = true;
    while (!done) {
      int got = 0;
      int r = libusb_bulk_transfer(h, 0x86, frame.data(), 2048, &got, 100);
      if (r == LIBUSB_ERROR_TIMEOUT) continue;
      uint32_t seq = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<uint32_t>(frame[3]) << 24;
      if (r != 0 || got != 2048 || (!first && seq <= last) || frame[100] != static_cast<uint8_t>(seq + 100))
        ++faults;
      last = seq;
      first = false;
      ++frames;
    }
  });

  // Commands on this thread, test API calls in between.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(command(h, "s3:" + std::to_string(200 + i % 50) + "\r"), "g255:0;");
    EXPECT_EQ(reply(h, 2), "g2:1;");
    EXPECT_EQ(vendor_out(h, 0x10, 0x50, {static_cast<uint8_t>(i), 1, 2}), 3);
    vcam_frames_produced(cam);
  }
  for (int i = 0; i < 500 && frames < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  done = true;
  reader.join();
  EXPECT_GE(frames.load(), 50);
  EXPECT_EQ(faults.load(), 0);
}

TEST_F(VcamTest, UnplugEndsATransferInProgress) {
  const int cam = add_camera("U1");
  auto *h = open("U1");
  ASSERT_NE(h, nullptr);

  std::atomic<int> result{1};
  auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    std::vector<uint8_t> frame(4096);
    int got = 0;
    result = libusb_bulk_transfer(h, 0x86, frame.data(), 4096, &got, 30000);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  vcam_unplug(cam);
  reader.join();
  EXPECT_EQ(result.load(), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 15.0);

  std::vector<uint8_t> frame(4096);
  int got = 0;
  EXPECT_EQ(libusb_bulk_transfer(h, 0x86, frame.data(), 4096, &got, 100), LIBUSB_ERROR_NO_DEVICE);
  libusb_device **list = nullptr;
  EXPECT_EQ(libusb_get_device_list(ctx_, &list), 0);
  libusb_free_device_list(list, 1);
}

}  // namespace
