// libusb's asynchronous API on the virtual camera: queued bulk transfers
// filled in order, statuses of every fault, cancellation, timeouts, unplug,
// halted endpoints, event handling and the misuse records.
// Timing checks are lower bounds only, or upper bounds that only a wait that
// never ends would break.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "vcam_fixture.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Streams numbered frames from a virtual camera into bulk transfers, each held by a Slot. A test
// queues slots with submit, and their callbacks run while wait_all, drain or the test itself
// handles libusb events. on_done notes each completion in its slot and in order_, which the test
// then compares with the order of submission and the numbers in the buffers. A transfer has to
// come back through its callback before it is freed, so TearDown cancels, drains and only then
// frees.
class AsyncTest : public VcamTest {
 protected:
  // Bytes in one frame: 2048 pixels of two bytes each.
  static constexpr int kFrame = 4096;

  // One transfer with its buffer and a record of its callbacks. The transfer's user_data points
  // here, so a slot must not move; slots_ therefore holds pointers.
  struct Slot {
    AsyncTest *test = nullptr;
    // Not freed with the slot: call libusb_free_transfer before slots_ is cleared.
    libusb_transfer *transfer = nullptr;
    // Written to while the transfer is in flight, so it must keep its size and place until the
    // callback has run.
    std::vector<uint8_t> buffer;
    // wait_all waits while this is 0; set it back to 0 before submitting the transfer again if
    // wait_all is to wait for it once more.
    int completions = 0;
    std::thread::id thread;
  };

  void SetUp() override {
    VcamTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(open_numbered_stream("A1", 0x1002, 2048, cam_, h_));  // 4096-byte frames
    // Room for every frame of a test, so that sequence numbers run on.
    vcam_set_device_buffer(cam_, 256 * kFrame);
  }

  void TearDown() override {
    // A transfer that is no longer in flight just answers LIBUSB_ERROR_NOT_FOUND, so the result is
    // not looked at.
    for (auto &s : slots_)
      if (s->transfer) libusb_cancel_transfer(s->transfer);
    // Cancelling only asks for the end. The transfer is still in use until its callback has run,
    // which happens in here, and may be freed only after that.
    drain();
    for (auto &s : slots_) libusb_free_transfer(s->transfer);
    slots_.clear();
    VcamTest::TearDown();
  }

  // A frame every 100 µs, about ten thousand a second.
  void run_fast() { acquire_every(h_, cam_, 100); }

  // Static, since libusb takes a plain C function; the slot and the test are reached through
  // user_data. order_ needs no lock as long as one thread handles the events.
  static void LIBUSB_CALL on_done(libusb_transfer *t) {
    auto *s = static_cast<Slot *>(t->user_data);
    ++s->completions;
    s->thread = std::this_thread::get_id();
    s->test->order_.push_back(s);
  }

  // Prepares a transfer without submitting it, so a test can still change its flags, callback or
  // handle. A timeout of 0 means none.
  Slot &slot(int length = kFrame, unsigned timeout = 0) {
    auto s = std::make_unique<Slot>();
    s->test = this;
    s->buffer.resize(static_cast<size_t>(length));
    s->transfer = libusb_alloc_transfer(0);
    // 0x86 is endpoint 6 in the direction to the host. The buffer has its final size by now, and
    // moving the unique_ptr below does not move the slot.
    libusb_fill_bulk_transfer(s->transfer, h_, 0x86, s->buffer.data(), length, on_done, s.get(), timeout);
    slots_.push_back(std::move(s));
    return *slots_.back();
  }

  // Submits `n` transfers, in slot order.
  void submit(int n, int length = kFrame, unsigned timeout = 0) {
    // A failed ASSERT leaves only this helper; the calling test goes on with fewer transfers.
    for (int i = 0; i < n; ++i) ASSERT_EQ(libusb_submit_transfer(slot(length, timeout).transfer), 0);
  }

  // Handles events until every slot has completed at least once.
  void wait_all() {
    // A completion that never comes fails the test after ten seconds and does not hang it.
    const auto give_up = SteadyClock::now() + std::chrono::seconds(10);
    auto pending = [&] {
      for (auto &s : slots_)
        if (s->completions == 0) return true;
      return false;
    };
    while (pending() && SteadyClock::now() < give_up) {
      // Waits in steps of at most 100 ms, so that the deadline is looked at again even when
      // nothing happens.
      timeval tv{0, 100000};
      ASSERT_EQ(libusb_handle_events_timeout(ctx_, &tv), 0);
    }
    ASSERT_FALSE(pending()) << "transfers never completed";
  }

  // Goes by the number of transfers in flight, not by the slots, and asserts nothing: it also
  // serves TearDown and the misuse cases, where a slot may never complete.
  void drain() {
    const auto give_up = SteadyClock::now() + std::chrono::seconds(10);
    while (vcam_transfers_in_flight() > 0 && SteadyClock::now() < give_up) {
      timeval tv{0, 100000};
      libusb_handle_events_timeout(ctx_, &tv);
    }
  }

  int cam_ = -1;
  libusb_device_handle *h_ = nullptr;
  // Owns the slots, in the order they were made, which is the order of submission in most tests.
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<Slot *> order_;  // callbacks in the order they ran
};

TEST_F(AsyncTest, QueuedTransfersFillInSubmissionOrderAndCallBackOnlyInEventHandling) {
  run_fast();
  submit(8);
  // The transfers finish on the bus meanwhile, but no callback runs yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(order_.empty()) << "a callback ran outside event handling";
  // A transfer that has finished on the bus still counts as in flight until its callback has run.
  EXPECT_EQ(vcam_transfers_in_flight(), 8);

  wait_all();
  ASSERT_EQ(order_.size(), 8u);
  // The numbers are checked relative to the first one, so the test depends only on their running
  // on without a gap.
  const uint32_t first = sequence(slots_[0]->buffer);
  for (size_t i = 0; i < slots_.size(); ++i) {
    EXPECT_EQ(order_[i], slots_[i].get()) << "callbacks in submission order";
    EXPECT_EQ(slots_[i]->transfer->status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(slots_[i]->transfer->actual_length, kFrame);
    EXPECT_EQ(sequence(slots_[i]->buffer), first + i) << "slot " << i;
    // The callbacks ran in the thread that called wait_all, which is this one.
    EXPECT_EQ(slots_[i]->thread, std::this_thread::get_id());
  }
  EXPECT_EQ(vcam_transfers_in_flight(), 0);
  EXPECT_EQ(vcam_misuse_count(), 0);
}

TEST_F(AsyncTest, ResubmittedTransfersStreamWithoutLossOrReorder) {
  // 2000 frames/s into a device buffer that holds the whole run, so that a
  // test process that is not scheduled for a while loses nothing either.
  constexpr int kFrames = 500;
  // Room for 600 frames of 4096 bytes, about 0.3 seconds at this rate and more than the 500 the
  // test reads.
  vcam_set_device_buffer(cam_, (kFrames + 100) * kFrame);
  ASSERT_NO_FATAL_FAILURE(acquire_every(h_, cam_, 500));
  submit(4);
  uint32_t expected = 0;
  int frames = 0;
  const auto give_up = SteadyClock::now() + std::chrono::seconds(20);
  while (frames < kFrames && SteadyClock::now() < give_up) {
    // Leaves only the callbacks of the next call in the list, so that no frame is counted twice.
    order_.clear();
    ASSERT_EQ(libusb_handle_events(ctx_), 0);
    for (Slot *s : order_) {
      ASSERT_EQ(s->transfer->status, LIBUSB_TRANSFER_COMPLETED);
      // Has to be read before the transfer is submitted again, as the next frame overwrites the
      // buffer.
      ASSERT_EQ(sequence(s->buffer), expected) << "frame lost or out of order";
      ++expected;
      ++frames;
      // Submitting in callback order keeps the queue in frame order. No callback runs inside the
      // submit, so order_ does not change under the loop.
      ASSERT_EQ(libusb_submit_transfer(s->transfer), 0);
    }
  }
  // The last batch may hold several frames, so the count can pass kFrames.
  EXPECT_GE(frames, kFrames);
}

TEST_F(AsyncTest, CompletionsOutOfStepComeSwappedInPairs) {
  vcam_reorder_completions(cam_, 1);
  // All six are queued before the first frame comes, so that each held
  // completion has a successor.
  vcam_set_readout_us(cam_, 100);
  ASSERT_EQ(command(h_, "s3:100\r"), "g255:0;");
  submit(6);
  ASSERT_EQ(command(h_, "s2:1\r"), "g255:0;");
  wait_all();
  ASSERT_EQ(order_.size(), 6u);
  // Slot 0 is held until slot 1 has called back, then slot 2 until slot 3, and so on.
  const std::vector<int> expected = {1, 0, 3, 2, 5, 4};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(order_[i], slots_[static_cast<size_t>(expected[i])].get()) << i;
  const uint32_t first = sequence(slots_[0]->buffer);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(sequence(slots_[i]->buffer), first + i) << "data stay in slot order";
}

// With a single transfer there is no successor to swap with. The held completion must still come
// out, or wait_all would run into its deadline.
TEST_F(AsyncTest, AHeldCompletionDoesNotWaitForATransferNeverSubmitted) {
  vcam_reorder_completions(cam_, 1);
  run_fast();
  submit(1);
  wait_all();
  EXPECT_EQ(slots_[0]->transfer->status, LIBUSB_TRANSFER_COMPLETED);
}

struct FaultCase {
  int fault;
  libusb_transfer_status status;
  // Bytes reported for the transfer that was hit; the short one gets half a frame, 2048 of 4096.
  int actual_length;
};

TEST_F(AsyncTest, InjectedFaultsCompleteWithLibusbStatuses) {
  run_fast();
  // The unplugging fault has to stay last, because the camera is gone afterwards and the other
  // cases need it.
  const FaultCase cases[] = {
      {VCAM_BULK_TIMEOUT, LIBUSB_TRANSFER_TIMED_OUT, 0}, {VCAM_BULK_SHORT, LIBUSB_TRANSFER_COMPLETED, 2048},
      {VCAM_BULK_OVERFLOW, LIBUSB_TRANSFER_OVERFLOW, 0}, {VCAM_BULK_STALL, LIBUSB_TRANSFER_STALL, 0},
      {VCAM_BULK_IO, LIBUSB_TRANSFER_ERROR, 0},          {VCAM_BULK_NO_DEVICE, LIBUSB_TRANSFER_NO_DEVICE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("fault " + std::to_string(c.fault));
    // Lets one transfer pass and hits the next one once: slot 0 completes, slot 1 gets the fault,
    // and slot 2 shows what happens after it.
    vcam_bulk_fault(cam_, c.fault, 1, 1);
    slots_.clear();
    order_.clear();
    bool refused = false;
    for (int i = 0; i < 3; ++i) {
      const int r = libusb_submit_transfer(slot(kFrame, 50).transfer);
      if (r == 0) continue;
      // The device may be gone already when the third one comes.
      ASSERT_EQ(c.fault, VCAM_BULK_NO_DEVICE);
      ASSERT_EQ(i, 2);
      ASSERT_EQ(r, LIBUSB_ERROR_NO_DEVICE);
      refused = true;
      // A refused transfer gets no callback, so its result is filled in by hand; otherwise
      // wait_all would wait for it in vain.
      slots_[2]->completions = 1;
      slots_[2]->transfer->status = LIBUSB_TRANSFER_NO_DEVICE;
    }
    wait_all();
    ASSERT_EQ(order_.size(), refused ? 2u : 3u);
    EXPECT_EQ(slots_[0]->transfer->status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(slots_[1]->transfer->status, c.status);
    EXPECT_EQ(slots_[1]->transfer->actual_length, c.actual_length);
    if (c.fault == VCAM_BULK_STALL) {
      EXPECT_EQ(slots_[2]->transfer->status, LIBUSB_TRANSFER_STALL) << "the endpoint stays halted";
      // The halt outlasts the transfer that caused it and would stall the next case too.
      ASSERT_EQ(libusb_clear_halt(h_, 0x86), 0);
    } else if (c.fault == VCAM_BULK_NO_DEVICE) {
      EXPECT_EQ(slots_[2]->transfer->status, LIBUSB_TRANSFER_NO_DEVICE);
      EXPECT_EQ(libusb_submit_transfer(slots_[2]->transfer), LIBUSB_ERROR_NO_DEVICE);
    } else {
      EXPECT_EQ(slots_[2]->transfer->status, LIBUSB_TRANSFER_COMPLETED) << "the stream goes on";
    }
    for (auto &s : slots_) libusb_free_transfer(s->transfer);
  }
  // The transfers were freed at the end of the last round; TearDown must not find them again.
  slots_.clear();
}

TEST_F(AsyncTest, ShortNotOkTurnsAShortCompletionIntoAnError) {
  run_fast();
  vcam_bulk_fault(cam_, VCAM_BULK_SHORT, 0, 1);
  Slot &s = slot();
  s.transfer->flags = LIBUSB_TRANSFER_SHORT_NOT_OK;
  ASSERT_EQ(libusb_submit_transfer(s.transfer), 0);
  wait_all();
  EXPECT_EQ(s.transfer->status, LIBUSB_TRANSFER_ERROR);
  // The flag changes the status but not the count: the 2048 bytes that came are still reported.
  EXPECT_EQ(s.transfer->actual_length, 2048);
}

TEST_F(AsyncTest, ATimeoutReportsWhatCame) {
  // One-shot mode: one frame, then nothing; the second half never comes.
  ASSERT_EQ(command(h_, "s1:0\r"), "g255:0;");
  ASSERT_EQ(command(h_, "s2:1\r"), "g255:0;");
  const auto start = SteadyClock::now();
  // Asks for 8192 bytes where one frame brings 4096, so the transfer stays open until its 200 ms
  // are over.
  submit(1, 2 * kFrame, 200);
  wait_all();
  // Slightly less than 200 ms, to leave room for rounding between clocks.
  EXPECT_GE(Seconds(SteadyClock::now() - start).count(), 0.19);
  EXPECT_EQ(slots_[0]->transfer->status, LIBUSB_TRANSFER_TIMED_OUT);
  EXPECT_EQ(slots_[0]->transfer->actual_length, kFrame);
  EXPECT_EQ(sequence(slots_[0]->buffer), 0u);
}

TEST_F(AsyncTest, CancelCompletesEveryTransferAsCancelled) {
  submit(4);  // an idle camera: they would wait for ever
  // 0 means that the request was taken. The status is set and the callback runs later, in
  // wait_all.
  for (auto &s : slots_) EXPECT_EQ(libusb_cancel_transfer(s->transfer), 0);
  EXPECT_EQ(libusb_cancel_transfer(slots_[0]->transfer), LIBUSB_ERROR_NOT_FOUND) << "already cancelled";
  wait_all();
  for (auto &s : slots_) {
    EXPECT_EQ(s->completions, 1);
    EXPECT_EQ(s->transfer->status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(libusb_cancel_transfer(s->transfer), LIBUSB_ERROR_NOT_FOUND) << "not in flight";
  }
  Slot &never = slot();
  EXPECT_EQ(libusb_cancel_transfer(never.transfer), LIBUSB_ERROR_NOT_FOUND) << "never submitted";
  EXPECT_EQ(vcam_misuse_count(), 0);
}

TEST_F(AsyncTest, CancelEndsATransferWhileItsBytesAreOnTheBus) {
  // 4096 bytes at 400 bytes a second would need 10.24 seconds.
  vcam_set_bus_rate(400);  // a frame would take ten seconds
  run_fast();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  submit(1);
  // Time for the transfer to start moving bytes, so that the cancel meets it halfway and not in
  // the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = SteadyClock::now();
  ASSERT_EQ(libusb_cancel_transfer(slots_[0]->transfer), 0);
  wait_all();
  // Far below the ten seconds of the frame: the cancel did not wait for the rest of the data.
  EXPECT_LT(Seconds(SteadyClock::now() - start).count(), 5.0);
  EXPECT_EQ(slots_[0]->transfer->status, LIBUSB_TRANSFER_CANCELLED);
}

TEST_F(AsyncTest, UnplugCompletesQueuedTransfersAndRefusesNewOnes) {
  // The camera is idle, so all four are still waiting when it is unplugged.
  submit(4);
  vcam_unplug(cam_);
  wait_all();
  for (auto &s : slots_) EXPECT_EQ(s->transfer->status, LIBUSB_TRANSFER_NO_DEVICE);
  EXPECT_EQ(libusb_submit_transfer(slots_[0]->transfer), LIBUSB_ERROR_NO_DEVICE);
}

TEST_F(AsyncTest, ControlTransfersCompleteInEventHandling) {
  std::vector<uint8_t> buffer(LIBUSB_CONTROL_SETUP_SIZE + 64);
  // The buffer begins with the 8-byte setup packet and the data follow it. This must be filled in
  // first, since libusb_fill_control_transfer takes the transfer's length from it: 8 + 64 = 72
  // bytes.
  libusb_fill_control_setup(buffer.data(), 0xC0, 0x20, 8 << 8 | 2, 0, 64);
  Slot &s = slot();
  // Replaces the bulk settings that slot() made. The slot's own buffer stays unused, and the local
  // one has to live until wait_all is through.
  libusb_fill_control_transfer(s.transfer, h_, buffer.data(), on_done, &s, 1000);
  ASSERT_EQ(libusb_submit_transfer(s.transfer), 0);
  EXPECT_TRUE(order_.empty());
  wait_all();
  EXPECT_EQ(s.transfer->status, LIBUSB_TRANSFER_COMPLETED);
  // actual_length counts the data without the setup packet, and the data pointer skips that packet
  // too.
  std::string text(reinterpret_cast<char *>(libusb_control_transfer_get_data(s.transfer)),
                   static_cast<size_t>(s.transfer->actual_length));
  EXPECT_EQ(text, reply(h_, 2));
}

TEST_F(AsyncTest, EventHandlingWaitsForItsTimeoutOrAnInterrupt) {
  auto start = SteadyClock::now();
  timeval tv{0, 100000};
  // Nothing is queued, so only the timeout can end this wait.
  EXPECT_EQ(libusb_handle_events_timeout_completed(ctx_, &tv, nullptr), 0);
  EXPECT_GE(Seconds(SteadyClock::now() - start).count(), 0.099);

  int completed = 1;  // already set: returns at once
  tv = {30, 0};
  start = SteadyClock::now();
  EXPECT_EQ(libusb_handle_events_timeout_completed(ctx_, &tv, &completed), 0);
  EXPECT_LT(Seconds(SteadyClock::now() - start).count(), 10.0);

  // Sent from another thread, because this one is inside the wait. The limit is still 30 seconds,
  // so a return within ten must come from the interrupt.
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    libusb_interrupt_event_handler(ctx_);
  });
  start = SteadyClock::now();
  EXPECT_EQ(libusb_handle_events_timeout(ctx_, &tv), 0);
  EXPECT_LT(Seconds(SteadyClock::now() - start).count(), 10.0) << "the interrupt ends the wait";
  interrupter.join();
}

TEST_F(AsyncTest, EventsLockAndWaitersWorkAsLibusbDocuments) {
  libusb_lock_events(ctx_);
  EXPECT_EQ(libusb_event_handler_active(ctx_), 1);
  // -1 means not set yet; neither call is expected to return it.
  std::atomic<int> tried{-1}, woken{-1};
  std::atomic<bool> waiting{false};
  std::thread waiter([&] {
    tried = libusb_try_lock_events(ctx_);  // 1: someone else holds it
    libusb_lock_event_waiters(ctx_);
    // Set while the waiters' lock is held. The main thread can then get that lock only once
    // libusb_wait_for_event has let go of it, so the wake-up below cannot come too early.
    waiting = true;
    timeval tv{10, 0};
    woken = libusb_wait_for_event(ctx_, &tv);  // 0: woken before the timeout
    libusb_unlock_event_waiters(ctx_);
  });
  while (!waiting) std::this_thread::yield();
  // Taken only once the waiter's wait has released it.
  libusb_lock_event_waiters(ctx_);
  // Given back at once, since the waiter needs it again to return from its wait.
  libusb_unlock_event_waiters(ctx_);
  timeval zero{0, 0};
  EXPECT_EQ(libusb_handle_events_locked(ctx_, &zero), 0);
  // Letting go of the events lock is what wakes the waiters.
  libusb_unlock_events(ctx_);
  waiter.join();
  EXPECT_EQ(tried, 1);
  EXPECT_EQ(woken, 0);
  EXPECT_EQ(libusb_event_handler_active(ctx_), 0);
  EXPECT_EQ(libusb_try_lock_events(ctx_), 0);
  libusb_unlock_events(ctx_);
}

TEST_F(AsyncTest, HandlingEventsInsideACallbackIsRefused) {
  run_fast();
  // Static, because a lambda that serves as a C callback cannot capture a local variable.
  static int nested;
  // A value that libusb does not return here: it gives 0 or a negative code. The loop below takes
  // it as "not called yet".
  nested = 1;
  Slot &s = slot();
  // Takes the place of on_done, so the slot's completions stay at 0 and wait_all cannot be used;
  // the loop below handles the events itself.
  s.transfer->callback = [](libusb_transfer *t) {
    nested = libusb_handle_events(static_cast<libusb_context *>(t->user_data));
  };
  s.transfer->user_data = ctx_;
  ASSERT_EQ(libusb_submit_transfer(s.transfer), 0);
  for (int i = 0; i < 100 && nested == 1; ++i) {
    timeval tv{0, 100000};
    libusb_handle_events_timeout(ctx_, &tv);
  }
  EXPECT_EQ(nested, LIBUSB_ERROR_BUSY);
}

// Each case misuses the API once the way it says; the stand-in counts it.
TEST_F(AsyncTest, MisuseIsRecorded) {
  enum Misuse { kRelease, kClose, kFree };
  for (Misuse m : {kRelease, kClose, kFree}) {
    SCOPED_TRACE("misuse " + std::to_string(m) + " with a transfer in flight");
    // Each round starts with a new camera and a fresh count, so one misuse cannot pass for
    // another.
    vcam_reset();
    cam_ = add_camera("A2", 0x1002, 2048);
    h_ = open("A2");
    ASSERT_NE(h_, nullptr);
    slots_.clear();
    // The camera was not started, so this transfer is sure to be in flight when the misuse
    // happens.
    submit(1);
    if (m == kRelease) {
      // The release itself succeeds; the misuse shows only in the count.
      EXPECT_EQ(libusb_release_interface(h_, 0), 0);
    }
    if (m == kClose) {
      close(h_);
      // Keeps the cancel below from using a transfer whose handle is closed.
      h_ = nullptr;
    }
    if (m == kFree) libusb_free_transfer(slots_[0]->transfer);
    EXPECT_GE(vcam_misuse_count(), 1);
    if (h_ != nullptr) libusb_cancel_transfer(slots_[0]->transfer);
    drain();
    char text[128];
    EXPECT_GT(vcam_last_misuse(text, sizeof text), 0);
    for (auto &s : slots_) libusb_free_transfer(s->transfer);
    slots_.clear();
  }
  // A callback after the release counts, and a submit on a closed handle.
  vcam_reset();
  cam_ = add_camera("A3", 0x1002, 2048);
  h_ = open("A3");
  submit(1);
  libusb_cancel_transfer(slots_[0]->transfer);
  // The cancelled transfer has ended by now, but its callback waits for event handling, which
  // happens after the release.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  libusb_release_interface(h_, 0);
  // Taken after the release, which may have been counted itself, so that the next two steps add
  // exactly one each.
  const int before = vcam_misuse_count();
  drain();
  EXPECT_EQ(vcam_misuse_count(), before + 1) << "the callback ran after the release";
  close(h_);
  EXPECT_EQ(libusb_submit_transfer(slots_[0]->transfer), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(vcam_misuse_count(), before + 2);
  h_ = nullptr;
}

TEST_F(AsyncTest, DeviceBufferIsSizedInBytesAndCountsDrops) {
  vcam_set_device_buffer(cam_, 2 * kFrame);
  run_fast();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // about 300 frames
  // Stops the camera first, so that the three counts below belong to the same moment.
  ASSERT_EQ(command(h_, "s2:0\r"), "g255:0;");
  EXPECT_EQ(vcam_frames_buffered(cam_), 2);
  EXPECT_GT(vcam_frames_dropped(cam_), 0u);
  // No transfer took a frame, so each one made is either buffered or dropped: of 300 made, 298
  // would be dropped.
  EXPECT_EQ(vcam_frames_dropped(cam_) + 2, vcam_frames_produced(cam_));
  // 0 brings back the default size.
  vcam_set_device_buffer(cam_, 0);
  ASSERT_EQ(command(h_, "s2:1\r"), "g255:0;");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(vcam_frames_buffered(cam_), 4) << "the default: four frames";
}

// ---- the camera's own time: what a frame meets is decided at the time it
// is made, not when a thread of the host looks

TEST_F(AsyncTest, TransfersQueuedBeforeTheFramesTakeThemThoughEventsAreHandledLate) {
  vcam_set_device_buffer(cam_, kFrame);  // room for one frame only
  vcam_set_readout_us(cam_, 100);
  ASSERT_EQ(command(h_, "s3:100\r"), "g255:0;");
  submit(8);
  ASSERT_EQ(command(h_, "s2:1\r"), "g255:0;");
  // Nobody handles events for about 300 frames.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(command(h_, "s2:0\r"), "g255:0;");
  wait_all();
  for (size_t i = 0; i < slots_.size(); ++i) {
    EXPECT_EQ(slots_[i]->transfer->status, LIBUSB_TRANSFER_COMPLETED) << i;
    EXPECT_EQ(sequence(slots_[i]->buffer), i) << "the first frames went to the queued transfers";
  }
  EXPECT_EQ(vcam_frames_buffered(cam_), 1);
  // Eight frames went to the transfers and one into the buffer: of 300 made, 291 would be lost.
  EXPECT_EQ(vcam_frames_produced(cam_), 8 + 1 + vcam_frames_dropped(cam_))
      << "lost only after the queued transfers were used up";
}

TEST_F(AsyncTest, AHaltClearedAfterQueuedTransfersStalledStaysCleared) {
  run_fast();
  vcam_bulk_fault(cam_, VCAM_BULK_STALL, 1, 1);
  submit(3);
  // All three have run on the bus by now; nobody has looked yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The clear comes after the stalls on the bus but before they are reported. Reporting them later
  // must not halt the endpoint again.
  ASSERT_EQ(libusb_clear_halt(h_, 0x86), 0);
  wait_all();
  EXPECT_EQ(slots_[0]->transfer->status, LIBUSB_TRANSFER_COMPLETED);
  EXPECT_EQ(slots_[1]->transfer->status, LIBUSB_TRANSFER_STALL);
  EXPECT_EQ(slots_[2]->transfer->status, LIBUSB_TRANSFER_STALL) << "it started while the endpoint was halted";
  // The first three slots have completed already, so the next wait_all waits for this new one
  // only.
  submit(1);
  wait_all();
  EXPECT_EQ(slots_[3]->transfer->status, LIBUSB_TRANSFER_COMPLETED) << "the halt stays cleared";
}

TEST_F(AsyncTest, HandlesOfTwoCamerasInOneContextStreamSideBySide) {
  int cam2 = -1;
  libusb_device_handle *h2 = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_numbered_stream("A2", 0x1002, 2048, cam2, h2));
  vcam_set_device_buffer(cam2, 256 * kFrame);
  run_fast();
  ASSERT_NO_FATAL_FAILURE(acquire_every(h2, cam2, 100));
  submit(4);
  for (int i = 0; i < 4; ++i) {
    Slot &s = slot();
    // slot() fills in the first camera's handle; slots 4 to 7 are turned to the second one here.
    s.transfer->dev_handle = h2;
    ASSERT_EQ(libusb_submit_transfer(s.transfer), 0);
  }
  wait_all();
  for (size_t camera = 0; camera < 2; ++camera) {
    // Each camera numbers its own frames, so each group of four is checked from its own first
    // number.
    const uint32_t first = sequence(slots_[camera * 4]->buffer);
    for (size_t i = 0; i < 4; ++i) {
      const Slot &s = *slots_[camera * 4 + i];
      EXPECT_EQ(s.transfer->status, LIBUSB_TRANSFER_COMPLETED);
      EXPECT_EQ(sequence(s.buffer), first + i) << "camera " << camera << ", slot " << i;
    }
  }
}

TEST_F(AsyncTest, APollingProgramIsWokenForItsBulkCompletions) {
  const libusb_pollfd **fds = libusb_get_pollfds(ctx_);
  ASSERT_NE(fds, nullptr);
  // Copies the descriptor out, since the list is freed on the next line.
  pollfd p{fds[0]->fd, fds[0]->events, 0};
  libusb_free_pollfds(fds);
  run_fast();
  submit(4);
  // Only poll() waits; event handling never does.
  for (int round = 0; round < 1000 && order_.size() < 4; ++round) {
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "the descriptor never became readable";
    timeval zero{0, 0};
    // A zero timeout handles only what is ready, so a completion that did not wake poll() shows up
    // as a failed wait above.
    ASSERT_EQ(libusb_handle_events_timeout(ctx_, &zero), 0);
  }
  ASSERT_EQ(order_.size(), 4u);
  const uint32_t first = sequence(slots_[0]->buffer);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sequence(slots_[i]->buffer), first + i);
}

TEST_F(AsyncTest, StreamingStartsNoThread) {
  // Linux keeps one entry for each thread of the process in this folder.
  const auto threads = [] {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
  };
  const auto before = threads();
  run_fast();
  submit(8);
  for (int round = 0; round < 4; ++round) {
    wait_all();
    EXPECT_EQ(threads(), before);
    for (auto &s : slots_) {
      // Must be 0 again before the next round, or wait_all would return at once. The transfers of
      // the last round are left to TearDown.
      s->completions = 0;
      ASSERT_EQ(libusb_submit_transfer(s->transfer), 0);
    }
  }
}

}  // namespace
