// TCameraReader: the library's one thread. It keeps several bulk transfers
// in flight on the camera's data endpoint, so the device is asked for data
// without a gap, stores every complete transfer in the FIFO in the order the
// device sent them, and measures the data rate. libusb's events (and with
// them the transfers' completions) are handled on this thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace kt {

class TFifo;
class FrameRecords;

class TCameraReader {
 public:
  static constexpr uint32_t kMinInterval = 100;
  static constexpr const char *kThreadName = "ornis64-reader";
  // Transfers in flight: enough that the device always has one to fill
  // while completed ones wait for this thread, which a busy host may hold
  // off for a millisecond or more: 128 KiB in flight (32 transfers of a
  // 2048-pixel frame, 3.2 ms at 40 MB/s), between 8 and 64 transfers, so
  // that a camera of tiny frames at tens of thousands a second is covered
  // too (a 128-byte frame every 33 µs: 64 transfers, 2 ms).
  static constexpr int kMinTransfers = 8;
  static constexpr int kMaxTransfers = 64;
  static constexpr int32_t kBytesInFlight = 131072;
  static int TransfersFor(int32_t transfer_length);
  // Failed transfers in a row (other than stall, unplug, short or overflow)
  // after which the reader pauses one poll interval before it tries again.
  static constexpr int kFailuresBeforePause = 3;

  struct Settings {
    libusb_context *context = nullptr;       // borrowed; outlives the reader
    libusb_device_handle *handle = nullptr;  // borrowed; outlives the reader
    TFifo *fifo = nullptr;                   // borrowed; outlives the reader
    // Borrowed; outlives the reader. When set, every frame stored in the
    // FIFO gets its stamp here, right after its bytes.
    FrameRecords *records = nullptr;
    int32_t transfer_length = 4096;
    uint32_t poll_interval = 100;  // ms
  };

  // Allocates the transfers and their buffers; null when memory or a
  // positive transfer length is missing. The thread is not started yet.
  static std::unique_ptr<TCameraReader> Create(const Settings &settings) noexcept;
  // Stops the thread (see Stop) before the transfers go.
  virtual ~TCameraReader();

  TCameraReader(const TCameraReader &) = delete;
  TCameraReader &operator=(const TCameraReader &) = delete;

  // False when the thread cannot be created.
  bool Start() noexcept;
  // Sets the terminate flag and waits for the thread, which cancels every
  // transfer in flight and waits for their completions before it ends, so no
  // transfer and no callback outlives this call.
  void Stop();
  // Cancels every transfer in flight and drops whatever they bring, then
  // submits fresh ones: after it, the FIFO receives only data the device
  // sends from now on. Waits for the reader thread up to `timeout_ms`; false
  // when the thread did not get there (it ended, or the time ran out).
  bool Flush(int32_t timeout_ms);
  // Called by the consumer after it took data: a reader waiting for room in
  // the FIFO looks again at once instead of at its next poll.
  void RoomMade();

  uint32_t Rate() const { return rate_.load(std::memory_order_relaxed); }

  // The scheduling priority the thread got once started: 2 real-time, 1 a
  // raised nice value, 0 as the process's other threads.
  static constexpr int kPriorityNormal = 0;
  static constexpr int kPriorityNice = 1;
  static constexpr int kPriorityRealTime = 2;
  static constexpr int kRaisedNice = -10;  // asked for when real-time is refused
  int Priority() const;

  // What happened to the transfers since the reader was created; any thread.
  struct Counters {
    uint64_t completed = 0;  // whole transfers stored in the FIFO
    uint64_t short_dropped = 0;
    uint64_t overflow_dropped = 0;
    uint64_t errors = 0;     // failed other than stall, unplug or cancel
    uint64_t ring_full = 0;  // times a whole transfer had to wait for room
  };
  Counters GetCounters() const;
  // The stream has ended for good: the device is gone or its endpoint
  // halted, and nothing more is submitted. Any thread.
  bool StreamEnded() const { return state_.load(std::memory_order_acquire) != State::Streaming; }
  // Why the stream ended once StreamEnded(): LIBUSB_ERROR_NO_DEVICE or
  // LIBUSB_ERROR_PIPE (a stall).
  int EndResult() const { return end_result_.load(std::memory_order_acquire); }

 private:
  // The course of the stream; it only moves down this list.
  enum class State : uint8_t {
    // Free slots are submitted; every completion is stored or dropped by
    // its status.
    Streaming,
    // A submission was refused (unplug, stall): nothing more is submitted,
    // and the transfers still pending, which came before it, are taken as
    // usual.
    Draining,
    // A transfer completed with unplug or stall: nothing more is submitted,
    // and whatever completes after it is dropped.
    Ended,
  };
  // Where TakeCompleted stopped.
  enum class TakeOutcome {
    // Nothing complete is left to take: none is pending, or the oldest
    // pending transfer is still in flight.
    CaughtUp,
    // The oldest pending transfer is complete and whole, and the FIFO has no
    // room for it yet: it, and every one after it, waits.
    WaitingForRoom,
  };

  struct Slot {
    libusb_transfer *transfer = nullptr;
    std::unique_ptr<uint8_t[]> buffer;
    // Set by the completion callback, which libusb may run on whichever
    // thread handles events at that moment; cleared by the reader.
    std::atomic<bool> completed{false};
  };

  explicit TCameraReader(const Settings &settings);
  bool Allocate() noexcept;

  void Execute();
  // Sets this thread's scheduling as high as the system allows.
  void RaisePriority();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Takes completed transfers in submission order, stores or drops each and
  // frees its slot, up to one still in flight or one the FIFO has no room for.
  TakeOutcome TakeCompleted();
  // Submits free slots in order while the stream may go on.
  void SubmitFree();
  // Writes a whole transfer into the FIFO, then its stamp when records are kept.
  void StoreFrame(const uint8_t *data, int32_t length);
  void CancelInFlight();
  // Carries out a Flush asked for since the last one.
  void FlushInFlight();
  // The device is gone or its endpoint halted (`result`): the stream moves
  // on to `state`, Draining or Ended.
  void EndStream(State state, int result);
  // The reader thread's own look at the state it alone writes.
  State CurrentState() const { return state_.load(std::memory_order_relaxed); }
  void CountFailure();
  void CloseRateWindow();
  void HandleEvents(uint32_t timeout_ms);
  static void OnTransferDone(libusb_transfer *transfer);
  static uint64_t GetUSec();

  const Settings settings_;
  const int transfers_;
  // The settings' poll interval, raised to kMinInterval: how long the reader
  // waits for events at most, and how long it pauses after failures.
  const uint32_t poll_interval_;
  std::unique_ptr<Slot[]> slots_;
  // Reader thread only: the oldest submitted slot, and how many slots from
  // it on are submitted and not yet taken (in flight or completed).
  int head_ = 0;
  int pending_ = 0;
  int consecutive_failures_ = 0;
  uint64_t pause_until_ = 0;
  uint32_t byte_counter_ = 0;
  uint64_t window_start_ = 0;

  // Reader thread only: the next stored frame's stamp says that frames were
  // lost before it; and the current wait for room has been counted.
  bool loss_before_next_ = false;
  bool waiting_counted_ = false;

  std::atomic<uint64_t> completed_{0};
  std::atomic<uint64_t> short_dropped_{0};
  std::atomic<uint64_t> overflow_dropped_{0};
  std::atomic<uint64_t> errors_{0};
  std::atomic<uint64_t> ring_full_{0};
  std::atomic<uint32_t> rate_{0};
  std::atomic<int> priority_{-1};  // -1 until the thread has settled it
  // Written by the reader thread only, read by any (see EndStream).
  std::atomic<State> state_{State::Streaming};
  std::atomic<int> end_result_{0};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> waiting_for_room_{false};
  // Flush: asked by any thread, done by the reader; the counts differ while
  // one is under way. Reader thread only: whole frames are being dropped.
  std::atomic<uint64_t> flush_asked_{0};
  std::atomic<uint64_t> flush_done_{0};
  bool flushing_ = false;
  std::thread thread_;
};

}  // namespace kt
