// The reader thread and the pipe exports against the virtual camera's
// numbered test frames.
#include <libusb.h>

#include <array>
#include <thread>
#include <vector>

#include "lib_camera.h"
#include "thread_count.h"

namespace {

using libtest::eventually;
using libtest::kFrame;
using libtest::LibCamera;
using libtest::read_test_frame;

#ifdef ORNIS64_SANITIZED
constexpr uint64_t kStreamFrames = 20000;
constexpr uint32_t kFastPeriodUs = 100;
#else
constexpr uint64_t kStreamFrames = 100000;
constexpr uint32_t kFastPeriodUs = 20;
#endif

// The reader keeps several transfers in flight; an idle camera leaves them
// all waiting.
int transfers_in_flight_when_idle() {
  int in_flight = 0;
  int unchanged = 0;
  libtest::eventually([&] {
    const int now = vcam_transfers_in_flight();
    unchanged = now == in_flight ? unchanged + 1 : 0;
    in_flight = now;
    return in_flight > 0 && unchanged >= 25;  // the same for 50 ms or more
  });
  return in_flight;
}

class Stream : public LibCamera {
 protected:
  void SetUp() override {
    LibCamera::SetUp();
    camera_ = open_camera();
  }

  // Takes whole frames the way an application does: fetch, and wait only
  // when a fetch brought nothing. Checks each frame and that the sequence
  // numbers only go up.
  // A stream that ends early fails the test instead of hanging it: after
  // 20 s without a frame the wait gives up.
  void take_frames(uint64_t count) {
    std::array<uint8_t, kFrame> frame;
    int idle_waits = 0;
    for (uint64_t taken = 0; taken < count;) {
      const int32_t got = ls_getpipe(frame.data(), kFrame);
      if (got == 0) {
        ASSERT_LT(++idle_waits, 200) << "no frame for 20 s after " << taken << " of " << count;
        ls_waitforpipe(100);
        continue;
      }
      idle_waits = 0;
      ASSERT_EQ(got, kFrame);
      uint32_t seq = 0;
      ASSERT_TRUE(read_test_frame(frame.data(), kFrame, seq)) << "frame " << taken;
      if (frames_ == 0) {
        first_seq_ = seq;
      } else {
        ASSERT_GT(seq, last_seq_);
      }
      last_seq_ = seq;
      ++frames_;
      ++taken;
    }
  }

  void stream_all(bool out_of_step, uint64_t frames);

  // Frames that the camera numbered but the pipe did not deliver.
  uint64_t missing() const { return frames_ == 0 ? 0 : last_seq_ + 1 - frames_; }

  int camera_ = -1;
  uint64_t frames_ = 0;
  uint32_t first_seq_ = 0;
  uint32_t last_seq_ = 0;
};

// Numbered frames as fast as the camera makes them, with several transfers
// in flight. Out of step, each transfer's callback runs after its
// successor's: the pipe holds the frames in the order the camera sent them
// either way.
void Stream::stream_all(bool out_of_step, uint64_t frames) {
  EXPECT_GT(transfers_in_flight_when_idle(), 1);
  vcam_reorder_completions(camera_, out_of_step);
  vcam_set_bus_rate(0);
  start_stream(camera_, kFastPeriodUs);
  take_frames(frames);
  // Frames can only be missing where the camera itself dropped them because
  // its own buffer was full; the library loses none.
  EXPECT_LE(missing(), vcam_frames_dropped(camera_));
}

// Short frames come fast: more of them are kept in flight, so that the
// transfers cover as long a stall of the reader as for large frames.
TEST_F(Stream, ShortFramesKeepMoreTransfersInFlight) {
  EXPECT_EQ(transfers_in_flight_when_idle(), 32);
  for (const auto &[length, transfers] : {std::pair{8192, 16}, {128, 64}, {65536, 8}}) {
    ASSERT_EQ(ls_closedevice(), 0);
    ASSERT_EQ(ls_setpacketlength(length), 0);
    ASSERT_EQ(ls_opendevicebyindex(0), 0);
    EXPECT_EQ(transfers_in_flight_when_idle(), transfers) << length;
  }
}

TEST_F(Stream, EveryFrameArrivesOnceAndInOrder) { stream_all(false, kStreamFrames); }

TEST_F(Stream, CompletionsOutOfStepAreStoredInOrder) { stream_all(true, kStreamFrames / 4); }

TEST_F(Stream, ShortTransfersAreDroppedWhole) {
  // Reopened so that no transfer is already under way when the fault is set.
  ASSERT_EQ(ls_closedevice(), 0);
  vcam_bulk_fault(camera_, VCAM_BULK_SHORT, 0, -1);
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  start_stream(camera_, 1000);
  ASSERT_TRUE(eventually([&] { return vcam_frames_produced(camera_) >= 20; }));
  EXPECT_EQ(held(), 0);
  EXPECT_EQ(ls_getfps(), 0u);

  vcam_bulk_fault(camera_, VCAM_BULK_OK, 0, 0);
  take_frames(5);
  EXPECT_EQ(held() % kFrame, 0);
}

// After a few good frames, a burst of failing transfers; the reader goes on
// and the frames after it arrive intact. (The reader's transfers carry no
// time-out: closing cancels them.)
// The pipe's counters tell each dropped transfer and what ls_getpipe handed out.
TEST_F(Stream, TransferErrorsAreSurvivedAndCounted) {
  for (int fault : {VCAM_BULK_OVERFLOW, VCAM_BULK_IO, VCAM_BULK_SHORT}) {
    SCOPED_TRACE(fault);
    vcam_bulk_fault(camera_, fault, 3, 4);
    start_stream(camera_, 2000);
    take_frames(10);
    EXPECT_EQ(held() % kFrame, 0);
    stop_stream(camera_);
  }
  ornis64_stream_stats stats{};
  ASSERT_EQ(ornis64_get_pipe_stats(&stats), 0);
  EXPECT_EQ(stats.transfers_overflow, 4u);
  EXPECT_EQ(stats.transfer_errors, 4u);
  EXPECT_EQ(stats.transfers_short, 4u);
  EXPECT_EQ(stats.frames_delivered, 30u);
  EXPECT_EQ(stats.bytes_delivered, 30u * kFrame);
  EXPECT_GE(stats.transfers_completed, 30u);
  EXPECT_EQ(ornis64_get_pipe_stats(nullptr), LIBUSB_ERROR_INVALID_PARAM);
  ASSERT_EQ(ls_closedevice(), 0);
  EXPECT_EQ(ornis64_get_pipe_stats(&stats), KT_ERR_USB_INVALID_HANDLE);
}

TEST_F(Stream, FullFifoMakesTheReaderWaitAndKeepsTheOldestData) {
  ls_initialize(0, kFrame);  // 1 MiB: exactly 256 frames
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  const int in_flight = transfers_in_flight_when_idle();
  start_stream(camera_, 1000);
  ASSERT_TRUE(eventually([] { return held() == 1048576; }));
  // Every transfer has completed and waits for room. Frames the camera drops
  // from now on come after the waiting ones.
  ASSERT_TRUE(eventually([&] { return vcam_transfers_in_flight() == 0; }));
  const uint64_t dropped_before = vcam_frames_dropped(camera_);
  ASSERT_TRUE(eventually([&] { return vcam_frames_dropped(camera_) > dropped_before; }));
  EXPECT_EQ(held(), 1048576);
  // The oldest frame comes first: the camera's frame 0, which its own buffer
  // cannot have dropped; then the others in order, nothing overwritten, and
  // after them the frames of the waiting transfers, none lost.
  take_frames(256 + static_cast<uint64_t>(in_flight));
  EXPECT_EQ(first_seq_, 0u);
  EXPECT_LE(missing(), dropped_before);
  take_frames(3);  // the reader runs again
  EXPECT_LE(missing(), vcam_frames_dropped(camera_));
}

TEST_F(Stream, RateIsBytesPerSecondAndStaysAfterTheStreamStops) {
  start_stream(camera_, 10000);  // 100 frames of 4096 bytes per second
  // The first window also spans the time from the open to the first frame;
  // the second is all stream, so the rate read after it is the camera's.
  std::thread consumer([&] { take_frames(250); });
  ASSERT_TRUE(eventually([] { return ls_getfps() != 0; }));
  consumer.join();
  const uint32_t rate = ls_getfps();
  EXPECT_NEAR(rate, 409600.0, 409600.0 * 0.05);
  stop_stream(camera_);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(ls_getfps(), rate);
}

TEST_F(Stream, UnpluggingEndsTheReaderAndKeepsWhatIsHeld) {
  start_stream(camera_, 1000);
  ASSERT_TRUE(eventually([] { return held() >= 5 * kFrame; }));
  vcam_unplug(camera_);
  // The reader ends by itself, so closing will not wait for it.
  ASSERT_TRUE(eventually([&] { return libtest::reader_threads() == 0; }));
  const int32_t kept = held();
  EXPECT_EQ(kept % kFrame, 0);
  take_frames(static_cast<uint64_t>(kept / kFrame));
  EXPECT_EQ(held(), 0);
  EXPECT_EQ(ls_waitforpipe(50), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 0);  // counts as open until closed
  const int32_t closed = ls_closedevice();
  EXPECT_TRUE(closed == 0 || closed == LIBUSB_ERROR_NO_DEVICE) << closed;
  EXPECT_EQ(ls_currentdeviceindex(), -1);
}

TEST_F(Stream, NoDeviceErrorMidTransferStoresNothingOfIt) {
  vcam_bulk_fault(camera_, VCAM_BULK_NO_DEVICE, 4, 1);
  start_stream(camera_, 1000);
  ASSERT_TRUE(eventually([&] { return libtest::reader_threads() == 0; }));
  EXPECT_EQ(held(), 4 * kFrame);
  take_frames(4);
  EXPECT_EQ(held(), 0);
}

// The endpoint stays halted after the stall; a re-open clears the halt and
// the camera streams again.
TEST_F(Stream, StallEndsTheReaderUntilTheNextOpen) {
  vcam_bulk_fault(camera_, VCAM_BULK_STALL, 2, 1);
  start_stream(camera_, 1000);
  ASSERT_TRUE(eventually([&] { return libtest::reader_threads() == 0; }));
  EXPECT_EQ(vcam_transfers_in_flight(), 0);
  EXPECT_EQ(held(), 2 * kFrame);
  take_frames(2);
  EXPECT_EQ(ls_closedevice(), 0);

  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  take_frames(3);
}

// A device that fails every transfer with an I/O error: the reader keeps
// trying, but pauses between tries instead of spinning a core.
TEST_F(Stream, PersistentTransferErrorDoesNotSpin) {
  // Reopened so that no transfer is already under way when the fault is set.
  ASSERT_EQ(ls_closedevice(), 0);
  vcam_bulk_fault(camera_, VCAM_BULK_IO, 0, -1);
  ASSERT_EQ(ls_opendevicebyindex(0), 0);
  start_stream(camera_, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double before = libtest::reader_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double used = libtest::reader_cpu_seconds() - before;
  EXPECT_LT(used, 0.2) << "reader CPU seconds over one second";
  EXPECT_EQ(held(), 0);

  vcam_bulk_fault(camera_, VCAM_BULK_OK, 0, 0);
  take_frames(3);  // and it streams once the errors stop
}

// Closing cancels the transfers in flight and reaps them, whatever the reader
// is doing: waiting on an idle camera, streaming, or held back by a full FIFO.
TEST_F(Stream, CloseLeavesNoTransferInEveryState) {
  enum class State { Idle, Streaming, FifoFull };
  for (const State state : {State::Idle, State::Streaming, State::FifoFull}) {
    SCOPED_TRACE(static_cast<int>(state));
    ls_initialize(0, kFrame);
    ASSERT_EQ(ls_opendevicebyindex(0), 0);
    transfers_in_flight_when_idle();
    if (state != State::Idle) start_stream(camera_, 200);
    if (state == State::Streaming) {
      ASSERT_TRUE(eventually([] { return held() > 0; }));
    } else if (state == State::FifoFull) {
      ASSERT_TRUE(eventually([] { return held() == 1048576; }));
    }
    EXPECT_EQ(ls_closedevice(), 0);
    EXPECT_EQ(libtest::reader_threads(), 0);
    EXPECT_EQ(vcam_interface_claimed(camera_), 0);
    expect_nothing_left_with_libusb();
    stop_stream(camera_);
  }
}

TEST_F(Stream, PipeArgumentsWithDataHeld) {
  start_stream(camera_, 1000);
  ASSERT_TRUE(eventually([] { return held() >= 2 * kFrame; }));
  stop_stream(camera_);
  ASSERT_TRUE(eventually([&] { return all_delivered_frames_held(camera_); }));
  const int32_t before = held();
  std::array<uint8_t, kFrame> frame{};
  EXPECT_EQ(ls_getpipe(frame.data(), -1), before);
  EXPECT_EQ(ls_getpipe(nullptr, kFrame), 0);
  EXPECT_EQ(ls_waitforpipe(100), before);
  EXPECT_EQ(held(), before);
  EXPECT_EQ(ls_getpipe(frame.data(), kFrame), kFrame);
  uint32_t seq = 1;
  ASSERT_TRUE(read_test_frame(frame.data(), kFrame, seq));
  EXPECT_EQ(seq, 0u);
  EXPECT_EQ(held(), before - kFrame);
}

}  // namespace
