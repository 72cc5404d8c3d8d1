#include "kt_thread.h"

#include <libusb.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <system_error>

#include "kt_fifo.h"

namespace kt {

std::unique_ptr<TCameraReader> TCameraReader::Create(const Settings &settings) noexcept {
  if (settings.transfer_length <= 0) return nullptr;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow)
                                        uint8_t[static_cast<size_t>(settings.transfer_length)]);
  if (!buffer) return nullptr;
  return std::unique_ptr<TCameraReader>(new (std::nothrow)
                                            TCameraReader(settings, std::move(buffer)));
}

TCameraReader::TCameraReader(const Settings &settings, std::unique_ptr<uint8_t[]> buffer)
    : settings_(settings), buffer_(std::move(buffer)) {}

TCameraReader::~TCameraReader() { Stop(); }

bool TCameraReader::Start() noexcept {
  try {
    thread_ = std::thread(&TCameraReader::Execute, this);
    // Named so that it can be told apart in a debugger, top or a test.
    pthread_setname_np(thread_.native_handle(), kThreadName);
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

void TCameraReader::Stop() {
  {
    // Under the sleep mutex so a reader about to sleep cannot miss the wake.
    std::lock_guard<std::mutex> lock(sleep_mutex_);
    terminated_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TCameraReader::Sleep(uint32_t ms) {
  std::unique_lock<std::mutex> lock(sleep_mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated(); });
}

uint64_t TCameraReader::GetUSec() {
  // Monotonic, so a change of the wall clock cannot distort the rate.
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void TCameraReader::Execute() {
  TFifo *const fifo = settings_.fifo;
  libusb_device_handle *const handle = settings_.handle;
  if (fifo == nullptr || handle == nullptr) return;
  const uint32_t timeout = std::max(settings_.timeout, kMinInterval);
  const uint32_t poll_interval = std::max(settings_.poll_interval, kMinInterval);
  const int32_t length = settings_.transfer_length;

  uint32_t byte_counter = 0;
  uint64_t window_start = GetUSec();

  while (!Terminated() && !Failed()) {
    int transferred = 0;
    const int result =
        libusb_bulk_transfer(handle, kEndpoint, buffer_.get(), length, &transferred, timeout);
    switch (result) {
      case LIBUSB_SUCCESS: {
        if (transferred == length) {
          // Wait for room: the oldest data stay, nothing is overwritten.
          while (fifo->FreeSpace() < length && !Terminated()) Sleep(poll_interval);
          fifo->Write(buffer_.get(), length);
          byte_counter += static_cast<uint32_t>(length);
        }
        // A short transfer is dropped whole, so the pipe never holds a part.
        const uint64_t elapsed = GetUSec() - window_start;
        if (elapsed >= 1000000) {
          window_start = GetUSec();
          const double rate = std::nearbyint(byte_counter / (elapsed / 1e6));
          rate_.store(static_cast<uint32_t>(std::min(rate, 4294967295.0)),
                      std::memory_order_relaxed);
          byte_counter = 0;
        }
        break;
      }
      case LIBUSB_ERROR_TIMEOUT:
        Sleep(poll_interval);
        break;
      case LIBUSB_ERROR_NO_DEVICE:
      case LIBUSB_ERROR_PIPE:
        // The count of a failed transfer is not trusted: nothing is stored.
        failed_.store(true, std::memory_order_release);
        break;
      default:  // overflow and any other error: next transfer at once
        break;
    }
  }
}

}  // namespace kt
