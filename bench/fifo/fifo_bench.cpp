// Moves 4096-byte blocks (the reader's transfer size) from one thread to
// another through TFifo, through boost::lockfree::spsc_queue, through a
// pipe(2) of 1 MiB, and copies them with plain memcpy; then measures the
// time from a write to the wake-up of a consumer blocked in WaitForData,
// against a consumer blocked in read(2).
//
// Usage: bench_fifo [GiB to move, default 1]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>

#include "kt_fifo.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 4096;
constexpr int32_t kFifoCapacity = 4194304;  // the library's default pipe size
constexpr int kPipeSize = 1 << 20;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> pattern(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7);
  return data;
}

double fifo_throughput(uint64_t blocks) {
  auto fifo = kt::TFifo::Create(kFifoCapacity);
  const auto source = pattern(kBlock);
  const auto start = Clock::now();
  std::thread producer([&] {
    for (uint64_t i = 0; i < blocks; ++i)
      while (fifo->Write(source.data(), kBlock) == 0) std::this_thread::yield();
  });
  std::vector<uint8_t> sink(kBlock);
  uint64_t received = 0;
  while (received < blocks * kBlock) {
    const int32_t got = fifo->Read(sink.data(), kBlock);
    if (got == 0) fifo->WaitForData(100);
    received += static_cast<uint64_t>(got);
  }
  producer.join();
  return static_cast<double>(received) / seconds_since(start) / 1e9;
}

// The lock-free ring to beat: bulk push and pop of whole blocks, yielding
// when full or empty (it has no way to sleep).
double spsc_throughput(uint64_t blocks) {
  boost::lockfree::spsc_queue<unsigned char> queue(kFifoCapacity);
  const auto source = pattern(kBlock);
  const auto start = Clock::now();
  std::thread producer([&] {
    for (uint64_t i = 0; i < blocks; ++i) {
      for (size_t sent = 0; sent < kBlock;) {
        const size_t pushed = queue.push(source.data() + sent, kBlock - sent);
        if (pushed == 0) std::this_thread::yield();
        sent += pushed;
      }
    }
  });
  std::vector<uint8_t> sink(kBlock);
  uint64_t received = 0;
  while (received < blocks * kBlock) {
    const size_t got = queue.pop(sink.data(), kBlock);
    if (got == 0) std::this_thread::yield();
    received += got;
  }
  producer.join();
  return static_cast<double>(received) / seconds_since(start) / 1e9;
}

int make_pipe(int fds[2]) {
  if (pipe(fds) != 0) return -1;
  fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);
  return 0;
}

bool write_all(int fd, const uint8_t *data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

double pipe_throughput(uint64_t blocks) {
  int fds[2];
  if (make_pipe(fds) != 0) return 0;
  const auto source = pattern(kBlock);
  const auto start = Clock::now();
  std::thread producer([&] {
    for (uint64_t i = 0; i < blocks; ++i)
      if (!write_all(fds[1], source.data(), kBlock)) break;
  });
  std::vector<uint8_t> sink(kBlock);
  uint64_t received = 0;
  while (received < blocks * kBlock) {
    const ssize_t n = read(fds[0], sink.data(), kBlock);
    if (n <= 0) break;
    received += static_cast<uint64_t>(n);
  }
  producer.join();
  close(fds[0]);
  close(fds[1]);
  return static_cast<double>(received) / seconds_since(start) / 1e9;
}

double memcpy_throughput(uint64_t blocks) {
  // Same footprint as the FIFO: blocks taken from and put into 4 MiB rings.
  const auto source = pattern(kFifoCapacity);
  std::vector<uint8_t> target(kFifoCapacity);
  const uint64_t ring_blocks = kFifoCapacity / kBlock;
  const auto start = Clock::now();
  for (uint64_t i = 0; i < blocks; ++i) {
    const size_t at = (i % ring_blocks) * kBlock;
    std::memcpy(target.data() + at, source.data() + at, kBlock);
    asm volatile("" : : "r"(target.data()) : "memory");  // keep every copy
  }
  return static_cast<double>(blocks * kBlock) / seconds_since(start) / 1e9;
}

struct Latency {
  double median_us;
  double p99_us;
};

Latency summarize(std::vector<int64_t> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))] / 1e3; };
  return {at(0.5), at(0.99)};
}

// The producer stamps the time, then writes one block; the consumer, blocked
// until then, takes the difference as soon as it runs again.
Latency fifo_latency(int samples) {
  auto fifo = kt::TFifo::Create(kFifoCapacity);
  const auto source = pattern(kBlock);
  // One lap round the ring first: a new ring's pages are mapped at their
  // first write, and that page fault is not the wake-up being measured (a
  // pipe reuses its pages from the start).
  std::vector<uint8_t> lap(kFifoCapacity);
  fifo->Write(lap.data(), kFifoCapacity);
  fifo->Read(lap.data(), kFifoCapacity);
  std::atomic<int64_t> stamp{0};
  std::vector<int64_t> delays;
  std::thread consumer([&] {
    std::vector<uint8_t> sink(kBlock);
    while (static_cast<int>(delays.size()) < samples) {
      if (fifo->WaitForData(1000) == 0 && fifo->Available() == 0) continue;
      const int64_t woke = now_ns();
      if (fifo->Read(sink.data(), kBlock) == kBlock) delays.push_back(woke - stamp.load());
    }
  });
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    stamp.store(now_ns());
    fifo->Write(source.data(), kBlock);
  }
  consumer.join();
  return summarize(delays);
}

Latency pipe_latency(int samples) {
  int fds[2];
  if (make_pipe(fds) != 0) return {0, 0};
  const auto source = pattern(kBlock);
  std::atomic<int64_t> stamp{0};
  std::vector<int64_t> delays;
  std::thread consumer([&] {
    std::vector<uint8_t> sink(kBlock);
    size_t got = 0;
    while (static_cast<int>(delays.size()) < samples) {
      const ssize_t n = read(fds[0], sink.data() + got, kBlock - got);
      if (n <= 0) return;
      if (got == 0) delays.push_back(now_ns() - stamp.load());
      got = (got + static_cast<size_t>(n)) % kBlock;
    }
  });
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    stamp.store(now_ns());
    write_all(fds[1], source.data(), kBlock);
  }
  consumer.join();
  close(fds[0]);
  close(fds[1]);
  return summarize(delays);
}

}  // namespace

int main(int argc, char **argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 1.0;
  const auto blocks = static_cast<uint64_t>(gib * (1u << 30) / kBlock);
  std::printf("moving %.2f GiB in %d-byte blocks, producer and consumer on two threads\n", gib, kBlock);

  const double fifo = fifo_throughput(blocks);
  const double spsc = spsc_throughput(blocks);
  const double pipe = pipe_throughput(blocks);
  const double copy = memcpy_throughput(blocks);
  std::printf("TFifo   %7.2f GB/s\n", fifo);
  std::printf("spsc    %7.2f GB/s  (boost::lockfree::spsc_queue<unsigned char>, 4 MiB)\n", spsc);
  std::printf("pipe(2) %7.2f GB/s  (1 MiB pipe)\n", pipe);
  std::printf("memcpy  %7.2f GB/s  (one thread, one copy per block)\n", copy);
  std::printf("ratio TFifo/spsc   %6.2f  (goal >= 0.8)\n", fifo / spsc);
  std::printf("ratio TFifo/pipe   %6.2f  (goal >= 2)\n", fifo / pipe);
  std::printf("ratio TFifo/memcpy %6.2f  (goal >= 0.4)\n", fifo / copy);

  constexpr int kSamples = 2000;
  const Latency fifo_wake = fifo_latency(kSamples);
  const Latency pipe_wake = pipe_latency(kSamples);
  std::printf("wake-up after a write, %d samples:\n", kSamples);
  std::printf("TFifo WaitForData  median %7.1f us  p99 %7.1f us\n", fifo_wake.median_us, fifo_wake.p99_us);
  std::printf("pipe read          median %7.1f us  p99 %7.1f us\n", pipe_wake.median_us, pipe_wake.p99_us);
  std::printf("ratio TFifo/pipe   median %6.2f  p99 %6.2f  (goal <= 1)\n",
              fifo_wake.median_us / pipe_wake.median_us, fifo_wake.p99_us / pipe_wake.p99_us);
  return 0;
}
