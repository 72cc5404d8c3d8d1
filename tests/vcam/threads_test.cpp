// The camera used from several threads at once, as the library does: a
// reader thread in bulk transfers while another thread sends commands.
#include <atomic>
#include <chrono>
#include <thread>

#include "vcam_fixture.h"

namespace {

// Each test shares one open handle between a reader thread and the test thread. The first reads
// frames in blocking bulk transfers beside control commands, the second removes the camera under a
// waiting transfer, and the third keeps eight asynchronous transfers going. The totals checked at
// the end are atomic or are read after the reader has been joined.
TEST_F(VcamTest, ControlAndBulkOnTwoThreads) {
  int cam = -1;
  libusb_device_handle *h = nullptr;
  // A failed ASSERT inside a helper returns from the helper alone; this wrapper ends the test too,
  // before a null handle is used.
  ASSERT_NO_FATAL_FAILURE(open_numbered_stream("M1", 0x1002, 1024, cam, h));
  ASSERT_NO_FATAL_FAILURE(acquire_every(h, cam, 200));

  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::atomic<int> faults{0};
  std::thread reader([&] {
    std::vector<uint8_t> frame(2048);
    uint32_t last = 0;
    bool first = true;
    while (!done) {
      int got = 0;
      // The 100 ms limit bounds each wait, so the reader sees done soon after it is set and the
      // join can return.
      int r = libusb_bulk_transfer(h, 0x86, frame.data(), 2048, &got, 100);
      if (r == LIBUSB_ERROR_TIMEOUT) continue;
      uint32_t seq = sequence(frame);
      // Frames may be skipped but never repeat or go back: 5 then 9 passes, 5 then 5 is a fault.
      // The pattern byte wraps at 256, so frame 200 must hold 300 - 256 = 44 at offset 100.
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
  // Waits at most 500 * 10 ms = 5 s, so a stalled stream fails the count below instead of hanging.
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

  // Starts at 1, which a bulk transfer never returns: it gives 0 or a negative code.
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
  // Half the transfer's own 30 s limit, so a read that merely timed out cannot pass for one ended
  // by the unplug.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 15.0);

  std::vector<uint8_t> frame(4096);
  int got = 0;
  EXPECT_EQ(libusb_bulk_transfer(h, 0x86, frame.data(), 4096, &got, 100), LIBUSB_ERROR_NO_DEVICE);
  libusb_device **list = nullptr;
  EXPECT_EQ(libusb_get_device_list(ctx_, &list), 0);
  libusb_free_device_list(list, 1);
}

// As the library streams: a reader thread keeps transfers in flight and
// handles events, while another thread sends commands synchronously; then
// the reader cancels and reaps everything before the interface is released.
TEST_F(VcamTest, AsynchronousReaderBesideSynchronousCommands) {
  int cam = -1;
  libusb_device_handle *h = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_numbered_stream("M2", 0x1002, 1024, cam, h));
  vcam_set_device_buffer(cam, 4096 * 2048);
  ASSERT_NO_FATAL_FAILURE(acquire_every(h, cam, 200));

  struct Reader {
    std::vector<libusb_transfer *> transfers;
    // Growing the outer vector moves the inner ones, which keep their storage, so pointers already
    // given to transfers stay valid.
    std::vector<std::vector<uint8_t>> buffers;
    std::atomic<bool> stop{false};
    int frames = 0;
    int faults = 0;
    // Transfers submitted and not yet called back. It must reach 0 before the buffers and this
    // struct go away.
    int pending = 0;
    uint32_t next = 0;
  } r;
  auto on_done = [](libusb_transfer *t) {
    auto *self = static_cast<Reader *>(t->user_data);
    --self->pending;
    if (t->status != LIBUSB_TRANSFER_COMPLETED) return;
    const uint8_t *f = t->buffer;
    const uint32_t seq = sequence(f);
    if (t->actual_length != 2048 || seq != self->next || f[100] != static_cast<uint8_t>(seq + 100))
      ++self->faults;
    // Counting resumes from the frame that came, so one gap is one fault: expecting 7 and getting
    // 9 leaves 10 as the next.
    self->next = seq + 1;
    ++self->frames;
    // Counted only when the submit succeeds; otherwise the reaping loop would wait for a callback
    // that never comes.
    if (!self->stop && libusb_submit_transfer(t) == 0) ++self->pending;
  };
  for (int i = 0; i < 8; ++i) {
    r.buffers.emplace_back(2048);
    r.transfers.push_back(libusb_alloc_transfer(0));
    libusb_fill_bulk_transfer(r.transfers.back(), h, 0x86, r.buffers.back().data(), 2048, on_done, &r, 0);
    ASSERT_EQ(libusb_submit_transfer(r.transfers.back()), 0);
    ++r.pending;
  }
  std::thread reader([&] {
    while (!r.stop) {
      timeval tv{0, 100000};
      libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
    }
    // Cancelling only asks; each cancelled transfer still ends in its callback, which needs the
    // event loop below to run.
    for (auto *t : r.transfers) libusb_cancel_transfer(t);
    while (r.pending > 0) {
      timeval tv{0, 100000};
      libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
    }
  });
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(reply(h, 2), "g2:1;");
    EXPECT_EQ(vendor_out(h, 0x10, 0x50, {static_cast<uint8_t>(i), 1, 2}), 3);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  r.stop = true;
  reader.join();
  EXPECT_EQ(r.faults, 0);
  EXPECT_GT(r.frames, 0);
  EXPECT_EQ(vcam_transfers_in_flight(), 0);
  EXPECT_EQ(libusb_release_interface(h, 0), 0);
  EXPECT_EQ(vcam_misuse_count(), 0);
  for (auto *t : r.transfers) libusb_free_transfer(t);
}

}  // namespace
