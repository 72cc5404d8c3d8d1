// Moves 4096-byte blocks (the reader's transfer size) from one thread to
// another through TFifo, through boost::lockfree::spsc_queue, through a
// pipe(2) of 1 MiB, and copies them with plain memcpy; then measures the
// time from a write to the wake-up of a consumer blocked in WaitForData,
// against a consumer blocked in read(2).
//
// Each round measures all of them in turn, so that the ratios compare
// figures taken under the same load; the summary gives medians and ranges.
// The producer and the consumer of every contender run pinned to the same
// two CPUs: left to the scheduler, two threads sometimes share one CPU and
// the figure becomes that of a copy within one cache.
//
// Usage: bench_fifo [GiB to move per round, default 1 [rounds, default 5
//                   [producer CPU, consumer CPU]]]
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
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

int producer_cpu = -1;
int consumer_cpu = -1;

// Runs the calling thread on one CPU until the end of the scope.
class Pinned {
 public:
  explicit Pinned(int cpu) {
    pthread_getaffinity_np(pthread_self(), sizeof(saved_), &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
  }
  ~Pinned() { pthread_setaffinity_np(pthread_self(), sizeof(saved_), &saved_); }
  Pinned(const Pinned &) = delete;
  Pinned &operator=(const Pinned &) = delete;

 private:
  cpu_set_t saved_;
};

// The CPU this thread runs on and the next one it may use.
void choose_cpus() {
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof(allowed), &allowed);
  producer_cpu = sched_getcpu();
  for (int step = 1; step < CPU_SETSIZE; ++step) {
    const int cpu = (producer_cpu + step) % CPU_SETSIZE;
    if (CPU_ISSET(cpu, &allowed)) {
      consumer_cpu = cpu;
      return;
    }
  }
  consumer_cpu = producer_cpu;
}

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
  const Pinned consumer_side(consumer_cpu);
  std::thread producer([&] {
    const Pinned producer_side(producer_cpu);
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
  const Pinned consumer_side(consumer_cpu);
  std::thread producer([&] {
    const Pinned producer_side(producer_cpu);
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
  const Pinned consumer_side(consumer_cpu);
  std::thread producer([&] {
    const Pinned producer_side(producer_cpu);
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
  const Pinned one_side(producer_cpu);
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
  const Pinned producer_side(producer_cpu);
  std::thread consumer([&] {
    const Pinned consumer_side(consumer_cpu);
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
  const Pinned producer_side(producer_cpu);
  std::thread consumer([&] {
    const Pinned consumer_side(consumer_cpu);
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

struct Round {
  double fifo, spsc, pipe, copy;  // GB/s
  Latency fifo_wake, pipe_wake;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Field>
void print_summary(const char *name, const std::vector<Round> &rounds, Field field, const char *goal) {
  std::vector<double> values;
  for (const Round &round : rounds) values.push_back(field(round));
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  std::printf("%-26s median %7.2f  range %7.2f - %7.2f  %s\n", name, median(values), *low, *high, goal);
}

}  // namespace

int main(int argc, char **argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 1.0;
  const int round_count = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 5;
  choose_cpus();
  if (argc > 4) {
    producer_cpu = std::atoi(argv[3]);
    consumer_cpu = std::atoi(argv[4]);
  }
  const auto blocks = static_cast<uint64_t>(gib * (1u << 30) / kBlock);
  constexpr int kSamples = 2000;
  std::printf("moving %.2f GiB in %d-byte blocks, producer on CPU %d, consumer on CPU %d, %d rounds\n", gib,
              kBlock, producer_cpu, consumer_cpu, round_count);
  std::printf("throughput GB/s: TFifo, spsc_queue (4 MiB), pipe(2) (1 MiB), memcpy (one thread);\n");
  std::printf("median wake-up after a write, us (%d samples): TFifo WaitForData, pipe read\n", kSamples);

  std::vector<Round> rounds;
  for (int i = 0; i < round_count; ++i) {
    Round round{};
    round.fifo = fifo_throughput(blocks);
    round.spsc = spsc_throughput(blocks);
    round.pipe = pipe_throughput(blocks);
    round.copy = memcpy_throughput(blocks);
    round.fifo_wake = fifo_latency(kSamples);
    round.pipe_wake = pipe_latency(kSamples);
    std::printf(
        "round %d: TFifo %6.2f  spsc %6.2f  pipe %6.2f  memcpy %6.2f  | wake TFifo %6.1f  pipe %6.1f\n",
        i + 1, round.fifo, round.spsc, round.pipe, round.copy, round.fifo_wake.median_us,
        round.pipe_wake.median_us);
    std::fflush(stdout);
    rounds.push_back(round);
  }

  print_summary(
      "TFifo GB/s", rounds, [](const Round &r) { return r.fifo; }, "");
  print_summary(
      "spsc_queue GB/s", rounds, [](const Round &r) { return r.spsc; }, "");
  print_summary(
      "pipe GB/s", rounds, [](const Round &r) { return r.pipe; }, "");
  print_summary(
      "memcpy GB/s", rounds, [](const Round &r) { return r.copy; }, "");
  print_summary(
      "ratio TFifo/spsc", rounds, [](const Round &r) { return r.fifo / r.spsc; }, "(goal >= 0.8)");
  print_summary(
      "ratio TFifo/pipe", rounds, [](const Round &r) { return r.fifo / r.pipe; }, "(goal >= 2)");
  print_summary(
      "ratio TFifo/memcpy", rounds, [](const Round &r) { return r.fifo / r.copy; }, "(goal >= 0.4)");
  print_summary(
      "wake-up TFifo us", rounds, [](const Round &r) { return r.fifo_wake.median_us; }, "");
  print_summary(
      "wake-up pipe us", rounds, [](const Round &r) { return r.pipe_wake.median_us; }, "");
  print_summary(
      "wake-up ratio TFifo/pipe", rounds,
      [](const Round &r) { return r.fifo_wake.median_us / r.pipe_wake.median_us; }, "(goal <= 1)");
  print_summary(
      "wake-up p99 ratio", rounds, [](const Round &r) { return r.fifo_wake.p99_us / r.pipe_wake.p99_us; },
      "");
  return 0;
}
