// TFifo on its own: capacity rules, fill and drain edges, every wrap split,
// the auto-reset data event, and one producer/consumer stress run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "kt_fifo.h"

using kt::TFifo;

namespace {

constexpr int32_t kMin = TFifo::kMinCapacity;

// A byte stream whose period (251, prime) differs from every block size, so
// a shifted, repeated or lost byte shows.
uint8_t stream_byte(uint64_t position) { return static_cast<uint8_t>(position % 251); }

std::vector<uint8_t> stream_block(uint64_t start, size_t length) {
  std::vector<uint8_t> block(length);
  for (size_t i = 0; i < length; ++i) block[i] = stream_byte(start + i);
  return block;
}

std::unique_ptr<TFifo> make_fifo(int32_t capacity = kMin) {
  std::unique_ptr<TFifo> fifo = TFifo::Create(capacity);
  EXPECT_NE(fifo, nullptr);
  return fifo;
}

// Moves both indices forward by `count` bytes, leaving the FIFO empty.
void advance(TFifo &fifo, int32_t count) {
  std::vector<uint8_t> scratch(static_cast<size_t>(count));
  ASSERT_EQ(fifo.Write(scratch.data(), count), count);
  ASSERT_EQ(fifo.Read(scratch.data(), count), count);
}

}  // namespace

TEST(Fifo, CapacityIsRaisedToTheMinimumAndClippedToTheMaximum) {
  const struct {
    int32_t asked;
    int32_t expected;
  } cases[] = {{-1, kMin}, {0, kMin}, {1000, kMin}, {kMin, kMin}, {kMin + 1, kMin + 1}, {2048000, 2048000}};
  for (const auto &c : cases) {
    auto fifo = make_fifo(c.asked);
    EXPECT_EQ(fifo->Capacity(), c.expected) << c.asked;
    EXPECT_EQ(fifo->Available(), 0);
    EXPECT_EQ(fifo->FreeSpace(), c.expected);
  }
}

TEST(Fifo, CapacityAboveTheSignedRangeIsClipped) {
#if defined(ORNIS64_SANITIZED)
  GTEST_SKIP() << "a 2 GiB ring is too much for the sanitizer allocators";
#else
  auto fifo = TFifo::Create(INT32_MAX);
  if (!fifo) GTEST_SKIP() << "not enough memory for a 2 GiB ring";
  EXPECT_EQ(fifo->Capacity(), TFifo::kMaxCapacity);
  EXPECT_EQ(fifo->FreeSpace(), TFifo::kMaxCapacity);
#endif
}

TEST(Fifo, ExactFillThenDrainKeepsOrder) {
  auto fifo = make_fifo();
  const auto data = stream_block(0, kMin);
  EXPECT_EQ(fifo->Write(data.data(), kMin), kMin);
  EXPECT_EQ(fifo->FreeSpace(), 0);
  EXPECT_EQ(fifo->Available(), kMin);
  EXPECT_EQ(fifo->Write(data.data(), 1), 0);

  std::vector<uint8_t> out(kMin);
  EXPECT_EQ(fifo->Read(out.data(), kMin), kMin);
  EXPECT_EQ(out, data);
  EXPECT_EQ(fifo->Available(), 0);
}

TEST(Fifo, WriteLongerThanTheRoomStoresTheFirstPart) {
  auto fifo = make_fifo();
  std::vector<uint8_t> filler(kMin - 1000);
  ASSERT_EQ(fifo->Write(filler.data(), kMin - 1000), kMin - 1000);
  const auto data = stream_block(0, 3000);
  EXPECT_EQ(fifo->Write(data.data(), 3000), 1000);
  EXPECT_EQ(fifo->FreeSpace(), 0);

  std::vector<uint8_t> out(kMin);
  ASSERT_EQ(fifo->Read(out.data(), kMin - 1000), kMin - 1000);
  ASSERT_EQ(fifo->Read(out.data(), kMin), 1000);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, data.begin()));
}

TEST(Fifo, ReadLongerThanHeldDeliversWhatIsHeld) {
  auto fifo = make_fifo();
  const auto data = stream_block(0, 1200);
  ASSERT_EQ(fifo->Write(data.data(), 1200), 1200);
  std::vector<uint8_t> out(5000);
  EXPECT_EQ(fifo->Read(out.data(), 5000), 1200);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_EQ(fifo->Read(out.data(), 5000), 0);
}

// A 4096-byte block written so that `tail` bytes land at the end of the ring
// and the rest at its start, read back in chunks of `chunk` bytes (which
// split the ring end at other points again).
struct WrapCase {
  int32_t tail;
  int32_t chunk;
};

class FifoWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(FifoWrap, DataCrossingTheRingEndComeBackInOrder) {
  const WrapCase c = GetParam();
  constexpr int32_t kBlock = 4096;
  auto fifo = make_fifo();
  const int32_t ring_length = kMin + 1;
  // A new FIFO writes at position 1; move the write position to L - tail.
  const int32_t write_at = (ring_length - c.tail) % ring_length;
  advance(*fifo, (write_at - 1 + ring_length) % ring_length);

  const auto data = stream_block(7, kBlock);
  ASSERT_EQ(fifo->Write(data.data(), kBlock), kBlock);
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(static_cast<size_t>(c.chunk));
  for (int32_t got; (got = fifo->Read(chunk.data(), c.chunk)) > 0;)
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  EXPECT_EQ(out, data);
  EXPECT_EQ(fifo->Available(), 0);
}

INSTANTIATE_TEST_SUITE_P(SplitPoints, FifoWrap,
                         ::testing::Values(WrapCase{1,
                                                    4096},  // one byte in the last position, the rest from 0
                                           WrapCase{2, 4096}, WrapCase{100, 4096}, WrapCase{4095, 4096},
                                           WrapCase{4096, 4096},      // ends exactly at the ring end
                                           WrapCase{4097, 4096},      // stops one byte short of it
                                           WrapCase{kMin + 1, 4096},  // starts at position 0
                                           WrapCase{100, 1}, WrapCase{100, 7}, WrapCase{2000, 1000},
                                           WrapCase{1, 3}, WrapCase{4095, 5000}));

TEST(FifoEvent, WaitReturnsTheHeldCountAtOnceAfterAWrite) {
  auto fifo = make_fifo();
  const auto data = stream_block(0, 8192);
  ASSERT_EQ(fifo->Write(data.data(), 8192), 8192);
  EXPECT_EQ(fifo->WaitForData(60000), 8192);
}

TEST(FifoEvent, EmptyFifoWaitTimesOutWithZero) {
  auto fifo = make_fifo();
  EXPECT_EQ(fifo->WaitForData(20), 0);
  EXPECT_EQ(fifo->WaitForData(0), 0);
}

TEST(FifoEvent, AWriteDuringTheWaitEndsIt) {
  auto fifo = make_fifo();
  // The waiter would sit for a minute if the write did not wake it.
  auto waiter = std::async(std::launch::async, [&] { return fifo->WaitForData(60000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint8_t byte = 1;
  ASSERT_EQ(fifo->Write(&byte, 1), 1);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), 0);
  EXPECT_EQ(fifo->Available(), 1);
}

TEST(FifoEvent, EventLeftSetByADrainingReadIsConsumedByOneWait) {
  auto fifo = make_fifo();
  const uint8_t byte = 1;
  uint8_t out = 0;
  ASSERT_EQ(fifo->Write(&byte, 1), 1);
  ASSERT_EQ(fifo->Read(&out, 1), 1);  // takes everything; the event stays set
  // This wait finds the event set and returns at once instead of after a minute.
  auto first = std::async(std::launch::async, [&] { return fifo->WaitForData(60000); });
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(first.get(), 0);
  // The event is now reset: a read of the empty FIFO keeps it so, and a
  // later write sets it again.
  EXPECT_EQ(fifo->Read(&out, 1), 0);
  auto second = std::async(std::launch::async, [&] { return fifo->WaitForData(60000); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ASSERT_EQ(fifo->Write(&byte, 1), 1);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// Byte-by-byte hand-over where each write races the consumer's reset and
// its going to sleep: a lost wake-up leaves the consumer asleep for a minute
// with a byte in the FIFO, and the rounds do not finish within the bound.
// (With release and acquire in place of the seq_cst pair that orders the
// announcement of the sleep against the producer's count, it stalls within
// seconds.)
TEST(FifoEvent, NoWakeUpIsLostWhenWritesRaceTheConsumersSleep) {
#ifdef ORNIS64_SANITIZED
  constexpr int kRounds = 5000;
#else
  constexpr int kRounds = 50000;
#endif
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  auto fifo = make_fifo();
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  auto consumer = std::async(std::launch::async, [&] {
    uint8_t byte = 0;
    for (int round = 0; round < kRounds && !stop.load();) {
      if (fifo->Read(&byte, 1) == 1) {
        if (byte != static_cast<uint8_t>(round)) return false;
        taken.store(++round, std::memory_order_release);
      } else {
        fifo->WaitForData(60000);
      }
    }
    return true;
  });
  std::minstd_rand random(3);
  int round = 0;
  for (; round < kRounds; ++round) {
    while (taken.load(std::memory_order_acquire) < round && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    if (taken.load(std::memory_order_acquire) < round) break;
    // Mostly at once, sometimes after the consumer may have gone to sleep.
    if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
    const auto byte = static_cast<uint8_t>(round);
    ASSERT_EQ(fifo->Write(&byte, 1), 1);
  }
  const bool finished = consumer.wait_until(deadline) == std::future_status::ready;
  if (!finished) {
    // Wakes the stalled consumer so that it sees the stop and the test ends.
    stop.store(true);
    const uint8_t byte = 0;
    fifo->Write(&byte, 1);
  }
  ASSERT_TRUE(finished) << "the consumer slept through a write after taking " << taken.load() << " of "
                        << kRounds << " bytes";
  EXPECT_TRUE(consumer.get());
}

#ifndef ORNIS64_STRESS_MB
#define ORNIS64_STRESS_MB 512
#endif

// One producer writes a numbered byte stream in random-sized chunks; one
// consumer reads random sizes and waits when empty. Every byte must arrive
// once and in order.
TEST(FifoStress, ConcurrentStreamArrivesWholeAndInOrder) {
  constexpr uint64_t kTotal = uint64_t{ORNIS64_STRESS_MB} << 20;
  auto fifo = make_fifo();

  std::thread producer([&] {
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> size(1, 70000);
    std::vector<uint8_t> block(70000 + 251);
    for (size_t i = 0; i < block.size(); ++i) block[i] = stream_byte(i);
    uint64_t sent = 0;
    while (sent < kTotal) {
      const auto length = static_cast<int32_t>(std::min<uint64_t>(size(random), kTotal - sent));
      const uint8_t *from = block.data() + sent % 251;  // the stream continues where it left
      const int32_t written = fifo->Write(from, length);
      if (written == 0) std::this_thread::yield();
      sent += static_cast<uint64_t>(written);
    }
  });

  std::mt19937 random(2);
  std::uniform_int_distribution<int32_t> size(1, 90000);
  std::vector<uint8_t> out(90000);
  uint64_t received = 0;
  uint64_t mismatches = 0;
  while (received < kTotal) {
    const int32_t got = fifo->Read(out.data(), size(random));
    if (got == 0) {
      fifo->WaitForData(100);
      continue;
    }
    for (int32_t i = 0; i < got; ++i)
      mismatches += out[static_cast<size_t>(i)] != stream_byte(received + static_cast<uint64_t>(i));
    received += static_cast<uint64_t>(got);
  }
  producer.join();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(fifo->Available(), 0);
}
