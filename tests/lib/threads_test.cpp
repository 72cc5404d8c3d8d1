// The library under concurrent use: one thread streaming while another sends
// commands, and many open/stream/close cycles that leave no thread,
// transfer or descriptor behind. Run under ThreadSanitizer too.
#include <array>
#include <atomic>
#include <thread>

#include "lib_camera.h"
#include "thread_count.h"

namespace {

using libtest::kFrame;
using libtest::LibCamera;

#ifdef ORNIS64_SANITIZED
constexpr int kCommands = 300;
#else
constexpr int kCommands = 2000;
#endif

class Threads : public LibCamera {};

TEST_F(Threads, StreamingWhileAnotherThreadSendsCommands) {
  const int camera = open_camera();
  start_stream(camera, 500);
  std::atomic<bool> done{false};
  // The consumer only counts what goes wrong; the main thread checks the totals after the join.
  std::atomic<int> bad_frames{0};
  std::atomic<int> frames{0};
  std::thread consumer([&] {
    std::array<uint8_t, kFrame> frame;
    uint32_t last = 0;
    // Each wait is given a limit of 100 ms, so the loop gets back to this flag even when no frame
    // comes.
    while (!done.load()) {
      if (ls_getpipe(frame.data(), kFrame) != kFrame) {
        ls_waitforpipe(100);
        ls_getfps();
        continue;
      }
      uint32_t seq = 0;
      // The order check is skipped until one frame has been counted, because last starts at 0 and
      // a first frame numbered 0 would look like a repeat.
      if (!libtest::read_test_frame(frame.data(), kFrame, seq) || (frames.load() > 0 && seq <= last))
        ++bad_frames;
      last = seq;
      ++frames;
    }
  });

  int failures = 0;
  for (int i = 0; i < kCommands; ++i) {
    uint32_t time = 0;
    int32_t packet = 0;
    // The value alternates between 5000 and 5001, so the read that follows also catches an answer
    // left over from the previous round. Each comparison adds 1 to failures when it goes wrong.
    failures += ls_setinttime(5000 + (i % 2), 1000) != 0;
    failures += ls_getinttime(&time, 1000) != 0 || time != 5000u + (i % 2);
    failures += ls_getpacketlength(&packet, 1000) != 0 || packet != kFrame;
  }
  ASSERT_TRUE(libtest::eventually([&] { return frames.load() >= 20; }));
  done = true;
  consumer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(bad_frames.load(), 0);
}

// The camera streams throughout, while the library opens and closes it 200 times.
TEST_F(Threads, RepeatedOpenStreamCloseLeavesNoThreadOrDescriptor) {
  const vcam_camera_config config = libtest::camera_config("CYCLE");
  const int camera = vcam_add_camera(&config);
  ASSERT_EQ(ls_enumdevices(), 1);
  start_stream(camera, 200);
  // Taken after enumeration but before the first open, so the final comparison shows just what the
  // cycles themselves left open.
  const int fds = libtest::fd_count();
  std::array<uint8_t, kFrame> frame;
  for (int cycle = 0; cycle < 200; ++cycle) {
    ASSERT_EQ(ls_opendevicebyserial("CYCLE"), 0) << cycle;
    while (ls_getpipe(frame.data(), kFrame) != kFrame) ls_waitforpipe(100);
    // A thread that the reader starts (the stand-in's bus worker) carries
    // the reader's name until it renames itself.
    ASSERT_TRUE(libtest::eventually([] { return libtest::reader_threads() == 1; })) << cycle;
    uint32_t seq = 0;
    ASSERT_TRUE(libtest::read_test_frame(frame.data(), kFrame, seq)) << cycle;
    ASSERT_EQ(ls_closedevice(), 0);
    // Checked in every cycle, right after the close, so a leftover transfer is tied to the cycle
    // that caused it.
    ASSERT_EQ(vcam_transfers_in_flight(), 0) << cycle;
  }
  EXPECT_EQ(libtest::reader_threads(), 0);
  expect_nothing_left_with_libusb();
  EXPECT_EQ(libtest::fd_count(), fds);
}

}  // namespace
