// The pixel stream end to end: the virtual camera's bulk endpoint, the
// library's reader thread and FIFO, and one consumer thread written as an
// application would write it (ls_getpipe, ls_waitforpipe when empty). The
// references are written against libusb alone, on the same virtual camera:
// a synchronous loop (one transfer at a time) and a loop with the same
// number of asynchronous transfers in flight as the library keeps.
//
// (a) Bus pacing off: frames/s and CPU time per frame of the whole process.
// (b) 40 MB/s bus, a device buffer of two frames: frames lost (sequence
//     gaps) by the library and by both loops, alone and with a busy thread
//     competing on each core.
// (c) How long ls_closedevice takes while streaming, idle and with the FIFO
//     full, and ls_enumdevices with a streaming device open.
// (d) Every sensor of the catalogue at its fastest exposure, free-running:
//     lines lost by the library, and by the bare asynchronous loop.
//
// Usage: bench_stream [frames for (a), default 200000]
#include <libusb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <thread>
#include <vector>

#include "bare_camera.h"
#include "library_stream.h"
#include "ornis64.h"
#include "vcam.h"

namespace {

using namespace stream_bench;
constexpr int kInFlight = 8;  // as many as the library's reader keeps

// One thread, one transfer at a time.
Run consume_bare_sync(uint64_t frames) {
  Run run;
  BareCamera camera;
  if (camera.handle() == nullptr) return run;
  std::vector<uint8_t> buffer(kFrame);
  SequenceCheck check;
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  while (run.frames < frames) {
    int transferred = 0;
    if (libusb_bulk_transfer(camera.handle(), 0x86, buffer.data(), kFrame, &transferred, 1000) == 0 &&
        transferred == kFrame) {
      check.take(buffer.data());
      ++run.frames;
    }
  }
  run.wall = since(start);
  run.cpu = cpu_seconds() - cpu_start;
  run.lost = check.lost;
  return run;
}

// kInFlight transfers, each resubmitted from its callback; events handled on
// this thread. Completions are counted, their data looked at only for the
// sequence number, and not kept.
struct AsyncLoop {
  uint64_t wanted = 0;
  uint64_t frames = 0;
  int length = kFrame;
  int in_flight = 0;
  SequenceCheck check;

  static void done(libusb_transfer *transfer) {
    auto *loop = static_cast<AsyncLoop *>(transfer->user_data);
    --loop->in_flight;
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED && transfer->actual_length == loop->length) {
      loop->check.take(transfer->buffer);
      ++loop->frames;
    }
    if (loop->frames < loop->wanted && transfer->status != LIBUSB_TRANSFER_CANCELLED &&
        libusb_submit_transfer(transfer) == 0)
      ++loop->in_flight;
  }
};

// Stops after `frames` frames or `seconds`, whichever comes first.
Run consume_bare_async(uint64_t frames, int length = kFrame, double seconds = 1e9) {
  Run run;
  BareCamera camera;
  if (camera.handle() == nullptr) return run;
  AsyncLoop loop;
  loop.wanted = frames;
  loop.length = length;
  std::array<std::vector<uint8_t>, kInFlight> buffers;
  std::array<libusb_transfer *, kInFlight> transfers{};
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  for (int i = 0; i < kInFlight; ++i) {
    buffers[i].resize(static_cast<size_t>(length));
    transfers[i] = libusb_alloc_transfer(0);
    libusb_fill_bulk_transfer(transfers[i], camera.handle(), 0x86, buffers[i].data(), length,
                              &AsyncLoop::done, &loop, 0);
    if (libusb_submit_transfer(transfers[i]) == 0) ++loop.in_flight;
  }
  while (loop.frames < frames && since(start) < seconds) {
    timeval timeout{0, 100000};
    libusb_handle_events_timeout_completed(camera.context(), &timeout, nullptr);
  }
  loop.wanted = 0;  // no more resubmissions
  run.wall = since(start);
  run.cpu = cpu_seconds() - cpu_start;
  for (libusb_transfer *transfer : transfers) libusb_cancel_transfer(transfer);
  while (loop.in_flight > 0) {
    timeval timeout{0, 100000};
    libusb_handle_events_timeout_completed(camera.context(), &timeout, nullptr);
  }
  for (libusb_transfer *transfer : transfers) libusb_free_transfer(transfer);
  run.frames = loop.frames;
  run.lost = loop.check.lost;
  return run;
}

double time_close_ms() {
  const auto start = Clock::now();
  ls_closedevice();
  return since(start) * 1e3;
}

// Threads that keep every core busy while they live.
class BusyCores {
 public:
  explicit BusyCores(unsigned count) {
    for (unsigned i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        volatile uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread &thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void unpaced(int camera, uint64_t frames) {
  vcam_set_bus_rate(0);
  start_camera(camera, 10);
  const Run sync = consume_bare_sync(frames);
  const Run async = consume_bare_async(frames);
  if (ls_opendevicebyindex(0) != 0) return;
  const Run library = consume_through_library(frames);
  ls_closedevice();
  stop_camera(camera);
  std::printf("(a) bus pacing off, %d-byte frames, %d transfers in flight\n", kFrame, kInFlight);
  print_run("bare synchronous loop", sync);
  print_run("bare asynchronous loop", async);
  print_run("library + consumer", library);
  const auto per_frame = [](const Run &run) { return run.cpu / run.frames; };
  const auto rate = [](const Run &run) { return run.frames / run.wall; };
  std::printf("    ratio library/async: frames/s %.2f, CPU per frame %.2f (goal <= 1.1)\n",
              rate(library) / rate(async), per_frame(library) / per_frame(async));
  std::printf("    ratio library/sync:  frames/s %.2f, CPU per frame %.2f\n", rate(library) / rate(sync),
              per_frame(library) / per_frame(sync));
}

void paced_small_buffer(int camera) {
  vcam_set_bus_rate(40e6);
  vcam_set_device_buffer(camera, 2 * kFrame);
  const uint32_t period_us = 103;  // 4096 bytes each: 39.8 MB/s
  constexpr uint64_t kFrames = 20000;
  std::printf("(b) 40 MB/s bus, camera at %.1f MB/s, device buffer of two frames, %llu frames\n",
              kFrame / (period_us * 1e-6) / 1e6, static_cast<unsigned long long>(kFrames));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (const bool busy : {false, true}) {
    Run runs[3];  // bare synchronous, bare asynchronous, library
    for (int which = 0; which < 3; ++which) {
      BusyCores competing(busy ? cores : 0);
      if (which == 2 && ls_opendevicebyindex(0) != 0) return;
      start_camera(camera, period_us);
      runs[which] = which == 0   ? consume_bare_sync(kFrames)
                    : which == 1 ? consume_bare_async(kFrames)
                                 : consume_through_library(kFrames);
      stop_camera(camera);
      ls_closedevice();
    }
    std::printf(
        "    %s: frames lost: library %llu, bare synchronous loop %llu, bare"
        " asynchronous loop %llu (goal: library 0)\n",
        busy ? "a busy thread on each core" : "alone                     ",
        static_cast<unsigned long long>(runs[2].lost), static_cast<unsigned long long>(runs[0].lost),
        static_cast<unsigned long long>(runs[1].lost));
  }
  vcam_set_device_buffer(camera, 0);
}

struct CloseTimes {
  std::vector<double> ms;
  void print(const char *name) {
    std::sort(ms.begin(), ms.end());
    std::printf("    %-30s median %6.2f ms  max %6.2f ms\n", name, ms[ms.size() / 2], ms.back());
  }
};

void closing(int camera) {
  vcam_set_bus_rate(40e6);
  CloseTimes streaming, idle, full, enumeration;
  for (int i = 0; i < 7; ++i) {
    ls_initialize(0, kFrame);  // 1 MiB FIFO, full after 256 frames
    ls_opendevicebyindex(0);
    start_camera(camera, 110);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    streaming.ms.push_back(time_close_ms());
    stop_camera(camera);

    ls_opendevicebyindex(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    idle.ms.push_back(time_close_ms());

    ls_opendevicebyindex(0);
    start_camera(camera, 110);
    while (ls_getpipe(nullptr, 0) < 1048576) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    full.ms.push_back(time_close_ms());
    stop_camera(camera);

    // Enumeration closes the open device first.
    ls_opendevicebyindex(0);
    start_camera(camera, 110);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    ls_enumdevices();
    enumeration.ms.push_back(since(start) * 1e3);
    stop_camera(camera);
  }
  ls_initialize(4194304, kFrame);
  std::printf("(c) ls_closedevice (goal < 20 ms each)\n");
  streaming.print("streaming");
  idle.print("idle");
  full.print("FIFO full");
  enumeration.print("ls_enumdevices while streaming");
}

void every_sensor() {
  std::printf("(d) every sensor at its fastest exposure, free-running, 2 s each\n");
  uint64_t total_lost = 0;
  for (uint16_t type = 0x1000; type <= 0x100A; ++type) {
    vcam_reset();
    vcam_camera_config config{};
    config.serial = "SENSOR";
    config.sensor_type = type;
    const int camera = vcam_add_camera(&config);
    uint16_t sensor = 0, pixels = 0;
    uint32_t min_time = 0, max_time = 0;
    if (ls_enumdevices() != 1 || ls_getminmaxtime(type, &min_time, &max_time) != 0) continue;
    ls_setpacketlength(1);
    if (ls_opendevicebyindex(0) != 0 || ls_getsensortype(&sensor, &pixels, 1000) != 0) continue;
    const int frame = 2 * pixels;
    ls_closedevice();
    ls_setpacketlength(frame);
    if (ls_opendevicebyindex(0) != 0) continue;
    vcam_set_stream_test(camera, 1);
    vcam_set_register(camera, 253, static_cast<uint32_t>(frame));
    vcam_set_register(camera, 1, 2);
    vcam_set_register(camera, 3, min_time);
    const double cpu_start = cpu_seconds();
    vcam_set_register(camera, 2, 1);
    const auto start = Clock::now();
    SequenceCheck check;
    uint64_t lines = 0;
    std::vector<uint8_t> line(static_cast<size_t>(frame));
    while (since(start) < 2.0) {
      if (ls_getpipe(line.data(), frame) == frame) {
        check.take(line.data());
        ++lines;
      } else {
        ls_waitforpipe(100);
      }
    }
    const double wall = since(start);
    const double cpu = cpu_seconds() - cpu_start;
    ls_closedevice();
    // The same camera read by the bare asynchronous loop for as long.
    const Run bare = consume_bare_async(UINT64_MAX, frame, 2.0);
    vcam_set_register(camera, 2, 0);
    total_lost += check.lost;
    std::printf(
        "    %-10s %5u px, %4u us: library %7.0f lines/s, lost %llu (%.2f%%), CPU %3.0f%%"
        " of a core; bare asynchronous loop %7.0f lines/s, lost %llu (%.2f%%)\n",
        ls_getsensorname(type), pixels, min_time, lines / wall, static_cast<unsigned long long>(check.lost),
        lines + check.lost ? 100.0 * check.lost / (lines + check.lost) : 0.0, cpu / wall * 100,
        bare.frames / bare.wall, static_cast<unsigned long long>(bare.lost),
        bare.frames + bare.lost ? 100.0 * bare.lost / (bare.frames + bare.lost) : 0.0);
  }
  std::printf("    lines lost over all sensors: %llu (goal 0)\n",
              static_cast<unsigned long long>(total_lost));
  ls_setpacketlength(kFrame);
}

}  // namespace

int main(int argc, char **argv) {
  const uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  vcam_reset();
  const int camera = vcam_add_camera(nullptr);
  if (ls_enumdevices() != 1) {
    std::fprintf(stderr, "the virtual camera is not listed\n");
    return 1;
  }
  unpaced(camera, frames);
  paced_small_buffer(camera);
  closing(camera);
  every_sensor();
  return 0;
}
