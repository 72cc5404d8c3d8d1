// The pixel stream on bulk endpoint 0x86 through the kernel's xHCI driver:
// every frame arrives once and in order with several transfers in flight,
// an idle camera leaves them pending, closing cancels them (cancelled URBs)
// whether the camera streams or idles, and a stall and an unplug end the
// reader.
#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_identity.h"
#include "guest_watchdog.h"
#include "ornis64.h"
#include "vcam.h"
#include "wire_log_entries.h"

namespace {

constexpr int32_t kFrame = 4096;
constexpr uint32_t kTimeout = 1000;
// 25 frames per second: the camera's own buffer of four frames then spans
// 160 ms, so a busy host that pauses the virtual machine for a moment does
// not make the camera drop frames (which would show as gaps in the sequence).
constexpr uint32_t kIntegrationUs = 40000;

uint32_t sequence_of(const uint8_t *frame) {
  uint32_t seq;
  std::memcpy(&seq, frame, 4);
  return seq;
}

// True when the frame carries the test pattern of its sequence number.
bool pattern_intact(const uint8_t *frame) {
  const uint32_t seq = sequence_of(frame);
  for (int i = 4; i < kFrame; ++i)
    if (frame[i] != static_cast<uint8_t>(seq + static_cast<uint32_t>(i))) return false;
  return true;
}

class Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    realstack::plug_bench_camera();
    vcam_set_stream_test(0, 1);
    vcam_set_register(0, 3, kIntegrationUs);
    ASSERT_EQ(ls_enumdevices(), 1);
    ASSERT_EQ(ls_opendevicebyindex(0), 0);
  }
  void TearDown() override { ls_closedevice(); }

  // Takes whole frames until `count` arrived or the stream stays silent for
  // `silence_ms`; checks each frame's pattern and appends its number.
  void collect(size_t count, int silence_ms = 3000) {
    std::vector<uint8_t> frame(kFrame);
    while (seqs.size() < count) {
      if (ls_getpipe(nullptr, 0) < kFrame && ls_waitforpipe(silence_ms) == 0 &&
          ls_getpipe(nullptr, 0) < kFrame)
        return;
      ASSERT_EQ(ls_getpipe(frame.data(), kFrame), kFrame);
      ASSERT_TRUE(pattern_intact(frame.data())) << "frame " << sequence_of(frame.data());
      seqs.push_back(sequence_of(frame.data()));
    }
  }
  // Starts acquiring, then collects as above.
  void start_and_collect(size_t count) {
    ASSERT_EQ(ls_setstate(1, kTimeout), 0);
    collect(count);
  }
  void expect_consecutive() {
    for (size_t i = 1; i < seqs.size(); ++i) ASSERT_EQ(seqs[i], seqs[i - 1] + 1) << "at frame " << i;
  }
  // Empties the pipe until nothing new comes for 1.5 s.
  void drain() {
    std::vector<uint8_t> sink(1 << 20);
    do {
      while (ls_getpipe(sink.data(), static_cast<int32_t>(sink.size())) > 0) {
      }
    } while (ls_waitforpipe(1500) > 0 || ls_getpipe(nullptr, 0) > 0);
  }

  std::vector<uint32_t> seqs;
};

// The first `n` bulk transfers of the wire log.
std::vector<vcam_log_entry> bulk_log(size_t n) { return wire_log_entries(VCAM_LOG_BULK, n); }

TEST_F(Stream, EveryFrameArrivesOnceInOrder) {
  vcam_log_bulk(1);
  ASSERT_NO_FATAL_FAILURE(start_and_collect(100));
  ASSERT_EQ(seqs.size(), 100u);
  EXPECT_EQ(seqs.front(), 0u);
  expect_consecutive();
  EXPECT_EQ(vcam_frames_dropped(0), 0u);
  const uint32_t rate = ls_getfps();
  std::printf("[ measure  ] stream rate reported by ls_getfps: %u bytes/s (%.1f frames/s)\n", rate,
              rate / double(kFrame));
  EXPECT_GT(rate, 0u);
  // Each transfer asked the kernel for exactly one packet length.
  const auto transfers = bulk_log(10);
  ASSERT_EQ(transfers.size(), 10u);
  for (const vcam_log_entry &e : transfers) {
    EXPECT_EQ(e.endpoint, 0x86);
    EXPECT_EQ(e.length, kFrame);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.transferred, kFrame);
  }
}

// A transfer longer than the camera's frame takes several whole frames: with
// frames a multiple of 512 bytes no short packet ends the transfer early.
TEST_F(Stream, LongerTransfersCarrySeveralFrames) {
  ls_closedevice();
  ASSERT_EQ(ls_setpacketlength(2 * kFrame), 0);
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  vcam_log_bulk(1);
  ASSERT_NO_FATAL_FAILURE(start_and_collect(40));
  ASSERT_EQ(seqs.size(), 40u);
  expect_consecutive();
  const auto transfers = bulk_log(3);
  ASSERT_FALSE(transfers.empty());
  EXPECT_EQ(transfers[0].length, 2 * kFrame);
  ls_closedevice();
  ASSERT_EQ(ls_setpacketlength(kFrame), 0);
}

// Frames shorter than the packet length end each transfer with a short
// packet; the reader keeps none of them.
TEST_F(Stream, ShortPacketsFromTheCameraReachNoOne) {
  vcam_set_register(0, 253, 2000);
  vcam_log_bulk(1);
  ASSERT_EQ(ls_setstate(1, kTimeout), 0);
  EXPECT_EQ(ls_waitforpipe(2500), 0);
  EXPECT_EQ(ls_getpipe(nullptr, 0), 0);
  EXPECT_EQ(ls_getfps(), 0u);
  const auto transfers = bulk_log(5);
  ASSERT_EQ(transfers.size(), 5u);
  for (const vcam_log_entry &e : transfers) {
    EXPECT_EQ(e.length, kFrame);
    EXPECT_EQ(e.transferred, 2000);
  }
}

// The reader's transfers carry no time-out: while the camera is idle they
// stay pending with the device, and none ends; commands pass meanwhile.
TEST_F(Stream, IdleCameraLosesNothingAndStreamingResumes) {
  ASSERT_NO_FATAL_FAILURE(start_and_collect(20));
  ASSERT_EQ(ls_setstate(0, kTimeout), 0);
  collect(1000, 1500);  // the rest of what was produced before the stop
  const size_t before = seqs.size();
  vcam_log_clear();
  vcam_log_bulk(1);
  EXPECT_EQ(ls_waitforpipe(2500), 0);
  EXPECT_EQ(bulk_log(1).size(), 0u);
  uint8_t state = 9;
  EXPECT_EQ(ls_getstate(&state, kTimeout), 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(ls_getpipe(nullptr, 0), 0);
  ASSERT_NO_FATAL_FAILURE(start_and_collect(before + 20));
  ASSERT_EQ(seqs.size(), before + 20);
  expect_consecutive();
  EXPECT_EQ(vcam_frames_dropped(0), 0u);
}

// Closing an idle camera cancels the pending transfers at once: the device
// sees each request end without data.
TEST_F(Stream, CloseOnAnIdleCameraCancelsThePendingTransfers) {
  vcam_log_clear();
  vcam_log_bulk(1);
  EXPECT_EQ(ls_waitforpipe(500), 0);
  EXPECT_EQ(realstack::must_return("ls_closedevice on an idle camera", [] { return ls_closedevice(); }), 0);
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  // The device learns of each cancellation from the host controller; give
  // the last of them a moment to cross the wire.
  std::vector<vcam_log_entry> cancelled;
  for (int i = 0; i < 50 && cancelled.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancelled = bulk_log(100);
  }
  ASSERT_GE(cancelled.size(), 1u);
  for (const vcam_log_entry &e : cancelled) EXPECT_EQ(e.transferred, 0);
  // A new open streams as before.
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  ASSERT_NO_FATAL_FAILURE(start_and_collect(10));
  EXPECT_EQ(seqs.size(), 10u);
  expect_consecutive();
}

TEST_F(Stream, StallEndsTheReaderAndCloseReturns) {
  vcam_bulk_fault(0, VCAM_BULK_STALL, 30, 1);
  ASSERT_NO_FATAL_FAILURE(start_and_collect(1000));
  // Exactly the transfers before the stall arrived; then the reader ended.
  ASSERT_EQ(seqs.size(), 30u);
  expect_consecutive();
  EXPECT_EQ(realstack::must_return("ls_closedevice after a stall", [] { return ls_closedevice(); }), 0);
  // The device and its endpoint keep working for the next open. (The camera
  // went on producing meanwhile and dropped what its own buffer could not
  // hold, so the sequence restarts where the device is now.)
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  ASSERT_EQ(ls_setstate(0, kTimeout), 0);
  drain();
  ASSERT_EQ(ls_setstate(1, kTimeout), 0);
  seqs.clear();
  collect(10);
  EXPECT_EQ(seqs.size(), 10u);
  expect_consecutive();
}

TEST_F(Stream, CloseWhileStreamingReturnsAndDropsThePipe) {
  ASSERT_NO_FATAL_FAILURE(start_and_collect(5));
  ASSERT_EQ(seqs.size(), 5u);
  ls_waitforpipe(3000);  // something held in the FIFO when closing
  EXPECT_EQ(realstack::must_return("ls_closedevice while streaming", [] { return ls_closedevice(); }), 0);
  EXPECT_EQ(ls_getpipe(nullptr, 0), 0);
  EXPECT_EQ(ls_currentdeviceindex(), -1);
}

// Opening the open entry again releases and claims the interface anew while
// the reader's transfers are pending, and starts with an empty pipe.
TEST_F(Stream, ReopenWhileStreamingStartsAFreshPipe) {
  ASSERT_NO_FATAL_FAILURE(start_and_collect(5));
  ASSERT_EQ(seqs.size(), 5u);
  const uint32_t last_before = seqs.back();
  EXPECT_EQ(
      realstack::must_return("ls_opendevicebyindex while streaming", [] { return ls_opendevicebyindex(0); }),
      0);
  seqs.clear();
  collect(5);
  ASSERT_EQ(seqs.size(), 5u);
  EXPECT_GT(seqs.front(), last_before);
  expect_consecutive();
}

TEST_F(Stream, ShortTransfersAreDroppedWholly) {
  vcam_bulk_fault(0, VCAM_BULK_SHORT, 10, 5);
  ASSERT_NO_FATAL_FAILURE(start_and_collect(40));
  ASSERT_EQ(seqs.size(), 40u);
  // Every stored transfer is a whole frame; the five short ones took no frame.
  expect_consecutive();
}

// Last in its program: the guest's libusb will not see the device return.
TEST(Unplug, DuringStreamingTheReaderEndsAndCloseReturns) {
  realstack::plug_bench_camera();
  vcam_set_stream_test(0, 1);
  ASSERT_EQ(ls_enumdevices(), 1);
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  ASSERT_EQ(ls_setstate(1, kTimeout), 0);
  ls_waitforpipe(3000);
  ASSERT_GT(ls_getpipe(nullptr, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  vcam_unplug(0);
  // What the library held stays available, then the pipe runs dry.
  std::vector<uint8_t> frame(kFrame);
  int32_t held = 0;
  for (;;) {
    if (ls_getpipe(frame.data(), kFrame) == kFrame) {
      ASSERT_TRUE(pattern_intact(frame.data()));
      held += kFrame;
    } else if (ls_waitforpipe(2000) == 0 && ls_getpipe(nullptr, 0) == 0) {
      break;
    }
  }
  EXPECT_GT(held, 0);
  uint8_t state = 9;
  EXPECT_EQ(ls_getstate(&state, kTimeout), LIBUSB_ERROR_NO_DEVICE);
  const int32_t closed =
      realstack::must_return("ls_closedevice after unplugging", [] { return ls_closedevice(); });
  EXPECT_TRUE(closed == 0 || closed == LIBUSB_ERROR_NO_DEVICE) << closed;
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  EXPECT_EQ(ls_opendevicebyindex(0), LIBUSB_ERROR_NO_DEVICE);
}

}  // namespace
