// The pixel stream on endpoint 0x86: frames, packets, timing and faults.
// Timing checks are lower bounds only (a loaded machine is only ever slower),
// or generous upper bounds that only a wait that never ends would break.
#include <chrono>
#include <thread>

#include "vcam_fixture.h"

namespace {

using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

// Streams frames from one camera per test and checks how bulk reads end: full, short, late or with
// an error. SetUp adds the camera and opens it; the tests then start acquisition by command or
// with run_fast and read through bulk, which passes on libusb's result and the byte count.
// Settings that change the frame size are made while acquisition is stopped and the FIFO is reset,
// or before the first start.
class StreamTest : public VcamTest {
 protected:
  void SetUp() override {
    VcamTest::SetUp();
    cam_ = add_camera("B1", 0x1002, 2048);  // ILX751B: integration down to 3 us
    h_ = open("B1");
    ASSERT_NE(h_, nullptr);
  }

  // Fast frames: 100 us apart.
  void run_fast() { acquire_every(h_, cam_, 100); }

  int bulk(std::vector<uint8_t> &buffer, unsigned timeout, int *transferred = nullptr) {
    // The -1 shows up in a test if libusb never writes the count.
    int got = -1;
    int r = libusb_bulk_transfer(h_, 0x86, buffer.data(), static_cast<int>(buffer.size()), &got, timeout);
    if (transferred) *transferred = got;
    return r;
  }

  int cam_ = -1;
  libusb_device_handle *h_ = nullptr;
};

TEST_F(StreamTest, TestModeFramesCarryTheirSequence) {
  vcam_set_bus_rate(0);
  vcam_set_stream_test(cam_, 1);
  run_fast();
  std::vector<uint8_t> frame(4096);
  for (uint32_t expected = 0; expected < 50; ++expected) {
    int got = 0;
    ASSERT_EQ(bulk(frame, kTimeout, &got), 0);
    ASSERT_EQ(got, 4096);
    uint32_t seq = sequence(frame);
    // Frames are dropped only when the buffer is full; then the gap shows.
    ASSERT_GE(seq, expected);
    // Together with the loop's increment this demands a higher number from the next frame, while
    // still allowing gaps.
    expected = seq;
    // The first four bytes hold the sequence number; byte i after them is the low byte of seq + i.
    for (size_t i = 4; i < frame.size(); ++i) ASSERT_EQ(frame[i], static_cast<uint8_t>(seq + i));
  }
}

TEST_F(StreamTest, PacketRulesOnTheWire) {
  vcam_set_bus_rate(0);
  std::vector<uint8_t> buffer(4096);
  int got = 0;

  // 2000 bytes are three packets of 512 and one of 464, and the short one ends the read although
  // the buffer has room for 4096.
  vcam_set_register(cam_, 253, 2000);  // frames end in a short packet
  run_fast();
  EXPECT_EQ(bulk(buffer, kTimeout, &got), 0);
  EXPECT_EQ(got, 2000);

  std::vector<uint8_t> small(100);
  // The first packet is larger than the whole buffer, so nothing is delivered.
  EXPECT_EQ(bulk(small, kTimeout, &got), LIBUSB_ERROR_OVERFLOW);
  EXPECT_EQ(got, 0);

  std::vector<uint8_t> two(1024);
  // Stops before the FIFO reset, so no old 2000-byte frame can follow it into the buffer.
  ASSERT_EQ(command(h_, "s2:0\r"), "g255:0;");
  ASSERT_EQ(vendor_out(h_, 0x50, 0), 0);  // FIFO reset
  vcam_set_register(cam_, 253, 4096);
  ASSERT_EQ(command(h_, "s2:1\r"), "g255:0;");
  EXPECT_EQ(bulk(two, kTimeout, &got), 0) << "a full buffer ends the transfer";
  EXPECT_EQ(got, 1024);
}

TEST_F(StreamTest, StoppedCameraTimesOutAfterTheRealTimeout) {
  std::vector<uint8_t> frame(4096);
  auto start = SteadyClock::now();
  int got = -1;
  EXPECT_EQ(bulk(frame, 200, &got), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(got, 0);
  EXPECT_GE(Seconds(SteadyClock::now() - start).count(), 0.19);
}

TEST_F(StreamTest, DataEndTheWaitEarly) {
  // The first frame comes after 50 ms; the transfer may wait 20 s.
  ASSERT_EQ(command(h_, "s3:50000\r"), "g255:0;");
  ASSERT_EQ(command(h_, "s2:1\r"), "g255:0;");
  std::vector<uint8_t> frame(4096);
  // The clock starts after the command, when part of the 50 ms has already gone; the lower bound
  // of 40 ms allows for that.
  auto start = SteadyClock::now();
  EXPECT_EQ(bulk(frame, 20000), 0);
  double waited = Seconds(SteadyClock::now() - start).count();
  EXPECT_GE(waited, 0.04);
  EXPECT_LT(waited, 10.0);
}

TEST_F(StreamTest, TransfersArePacedAtTheBusRate) {
  vcam_set_bus_rate(2e6);
  // Frames come at about 41 MB/s, far above 2 MB/s, so the bus rate and not the camera sets the
  // pace.
  run_fast();
  std::vector<uint8_t> frame(4096);
  auto start = SteadyClock::now();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bulk(frame, kTimeout), 0);
  // 409600 bytes at 2 MB/s take at least 0.2 s.
  EXPECT_GE(Seconds(SteadyClock::now() - start).count(), 0.2);
}

TEST_F(StreamTest, OneShotGivesOneFrameAndStops) {
  ASSERT_EQ(command(h_, "s1:0\r"), "g255:0;");
  ASSERT_EQ(command(h_, "s2:1\r"), "g255:0;");
  std::vector<uint8_t> frame(4096);
  EXPECT_EQ(bulk(frame, 5000), 0);
  // The camera clears the acquisition register itself after its single frame.
  EXPECT_EQ(reply(h_, 2), "g2:0;");
  EXPECT_EQ(bulk(frame, 100), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(vcam_frames_produced(cam_), 1u);
}

TEST_F(StreamTest, ExternalTriggerPacesFrames) {
  ASSERT_EQ(command(h_, "s1:1\r"), "g255:0;");
  vcam_set_trigger_rate(cam_, 0);
  ASSERT_EQ(command(h_, "s2:1\r"), "g255:0;");
  std::vector<uint8_t> frame(4096);
  EXPECT_EQ(bulk(frame, 100), LIBUSB_ERROR_TIMEOUT) << "no trigger, no frame";
  // The rate is changed while acquisition is running, and no new start command is needed.
  vcam_set_trigger_rate(cam_, 100);
  EXPECT_EQ(bulk(frame, 5000), 0);
}

TEST_F(StreamTest, UncollectedFramesAreDroppedAndCounted) {
  run_fast();
  // Waits up to 10 s for the first drop, which happens only once the buffer is full.
  for (int i = 0; i < 2000 && vcam_frames_dropped(cam_) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(vcam_frames_buffered(cam_), 4);
  auto status = vendor_in(h_, 0x51, 0, 1);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0] & 0x06, 0x06) << "full, and frames were dropped";
  // Stopping first freezes the counters; otherwise frames made between the two reads would upset
  // the sum below.
  ASSERT_EQ(command(h_, "s2:0\r"), "g255:0;");
  uint64_t produced = vcam_frames_produced(cam_);
  EXPECT_EQ(produced, vcam_frames_dropped(cam_) + 4);

  std::vector<uint8_t> frame(4096);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(bulk(frame, kTimeout), 0);
  EXPECT_EQ(bulk(frame, 50), LIBUSB_ERROR_TIMEOUT) << "the oldest four were kept, the rest dropped";
}

struct FaultCase {
  int fault;
  int result;
  int transferred;
};

TEST_F(StreamTest, InjectedBulkFaults) {
  vcam_set_bus_rate(0);
  const FaultCase cases[] = {
      {VCAM_BULK_TIMEOUT, LIBUSB_ERROR_TIMEOUT, 0},
      {VCAM_BULK_SHORT, 0, 2048},
      {VCAM_BULK_OVERFLOW, LIBUSB_ERROR_OVERFLOW, 0},
      {VCAM_BULK_STALL, LIBUSB_ERROR_PIPE, 0},
      {VCAM_BULK_IO, LIBUSB_ERROR_IO, 0},
  };
  run_fast();
  std::vector<uint8_t> frame(4096);
  int got = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE("fault " + std::to_string(c.fault));
    // The last two arguments are the good transfers to let through and the number of faulty ones:
    // two succeed, two fail, and the next works again.
    vcam_bulk_fault(cam_, c.fault, 2, 2);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(bulk(frame, 50), 0) << "before the fault";
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(bulk(frame, 50, &got), c.result);
      EXPECT_EQ(got, c.transferred);
    }
    if (c.fault == VCAM_BULK_STALL) {
      // The fault count is used up, yet the endpoint remains halted until the host clears it.
      EXPECT_EQ(bulk(frame, 50), LIBUSB_ERROR_PIPE) << "a stalled endpoint stays halted";
      EXPECT_EQ(libusb_clear_halt(h_, 0x86), 0);
    }
    EXPECT_EQ(bulk(frame, 50), 0) << "after the fault";
  }

  // A count of -1 repeats the fault without end. Switching it off does not lift the halt, hence
  // the separate clear below.
  vcam_bulk_fault(cam_, VCAM_BULK_STALL, 0, -1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bulk(frame, 50), LIBUSB_ERROR_PIPE);
  vcam_bulk_fault(cam_, VCAM_BULK_OK, 0, 0);
  EXPECT_EQ(libusb_clear_halt(h_, 0x86), 0);

  vcam_log_clear();
  vcam_log_bulk(1);
  // Comes last because this fault takes the device away: even control requests fail afterwards.
  vcam_bulk_fault(cam_, VCAM_BULK_NO_DEVICE, 1, 1);
  EXPECT_EQ(bulk(frame, 50), 0);
  EXPECT_EQ(bulk(frame, 50), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(reply(h_, 2), "<in -4>") << "the device is gone";
  auto entries = log();
  // Two bulk reads and one control read. Bulk transfers are in the log because vcam_log_bulk was
  // switched on.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, VCAM_LOG_BULK);
  EXPECT_EQ(entries[0].endpoint, 0x86);
  EXPECT_EQ(entries[0].length, 4096);
  EXPECT_EQ(entries[0].timeout, 50u);
  EXPECT_EQ(entries[0].transferred, 4096);
  EXPECT_EQ(entries[1].result, LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(entries[2].kind, VCAM_LOG_CONTROL);
}

}  // namespace
