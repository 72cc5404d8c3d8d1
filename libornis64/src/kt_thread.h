// TCameraReader: the library's one thread. It reads the bulk endpoint without
// pause, keeps every complete transfer in the FIFO and measures the data rate.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct libusb_device_handle;

namespace kt {

class TFifo;

class TCameraReader {
 public:
  static constexpr unsigned char kEndpoint = 0x86;
  static constexpr uint32_t kMinInterval = 100;
  static constexpr const char *kThreadName = "ornis64-reader";

  struct Settings {
    libusb_device_handle *handle = nullptr;  // borrowed; outlives the reader
    TFifo *fifo = nullptr;                   // borrowed; outlives the reader
    int32_t transfer_length = 4096;
    uint32_t poll_interval = 100;  // ms
    uint32_t timeout = 1000;       // ms
  };

  // Allocates the transfer buffer; null when memory or a positive transfer
  // length is missing. The thread is not started yet.
  static std::unique_ptr<TCameraReader> Create(const Settings &settings) noexcept;
  // Stops the thread (see Stop) before the buffer goes.
  virtual ~TCameraReader();

  TCameraReader(const TCameraReader &) = delete;
  TCameraReader &operator=(const TCameraReader &) = delete;

  // False when the thread cannot be created.
  bool Start() noexcept;
  // Sets the terminate flag and waits for the thread: at most one transfer
  // timeout, or at once when the thread already ended or is sleeping.
  void Stop();

  uint32_t Rate() const { return rate_.load(std::memory_order_relaxed); }
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  TCameraReader(const Settings &settings, std::unique_ptr<uint8_t[]> buffer);

  void Execute();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Sleeps `ms` milliseconds or until the terminate flag is set.
  void Sleep(uint32_t ms);
  static uint64_t GetUSec();

  const Settings settings_;
  const std::unique_ptr<uint8_t[]> buffer_;
  std::atomic<uint32_t> rate_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> terminated_{false};
  std::mutex sleep_mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace kt
