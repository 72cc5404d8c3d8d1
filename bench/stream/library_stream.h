// What the stream benchmarks share: the virtual camera set up for a numbered
// stream, the check of its sequence numbers, and the application's consumer
// of the ls_ functions (ls_getpipe of whole frames, ls_waitforpipe when
// empty), which the camera API is measured against.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "ornis64.h"
#include "vcam.h"

namespace stream_bench {

using Clock = std::chrono::steady_clock;
constexpr int kFrame = 4096;  // bytes of a frame of the default 2048-pixel camera

inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Frames taken, and frames missing between the sequence numbers seen.
struct Run {
  uint64_t frames = 0;
  uint64_t lost = 0;
  double wall = 0;
  double cpu = 0;
};

// Counts sequence gaps of the camera's numbered frames.
struct SequenceCheck {
  bool started = false;
  uint32_t last = 0;
  uint64_t lost = 0;
  void take(const void *frame) {
    uint32_t seq = 0;
    std::memcpy(&seq, frame, sizeof seq);
    if (started && seq > last + 1) lost += seq - last - 1;
    started = true;
    last = seq;
  }
};

// Numbered frames, free running, one every `period_us`; not yet started.
inline void configure_camera(int camera, uint32_t period_us) {
  vcam_set_stream_test(camera, 1);
  vcam_set_readout_us(camera, period_us);
  vcam_set_register(camera, 1, 2);
  vcam_set_register(camera, 3, period_us);
}

inline void start_camera(int camera, uint32_t period_us) {
  configure_camera(camera, period_us);
  vcam_set_register(camera, 2, 1);
}

inline void stop_camera(int camera) { vcam_set_register(camera, 2, 0); }

// The application's consumer thread: fetch whole frames, wait when empty.
inline Run consume_through_library(uint64_t frames, int frame_length = kFrame) {
  Run run;
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  std::thread consumer([&] {
    std::vector<uint8_t> frame(static_cast<size_t>(frame_length));
    SequenceCheck check;
    while (run.frames < frames) {
      if (ls_getpipe(frame.data(), frame_length) == frame_length) {
        check.take(frame.data());
        ++run.frames;
      } else {
        ls_waitforpipe(100);
      }
    }
    run.lost = check.lost;
  });
  consumer.join();
  run.wall = since(start);
  run.cpu = cpu_seconds() - cpu_start;
  return run;
}

inline void print_run(const char *name, const Run &run) {
  std::printf("    %-22s %9.0f frames/s  %6.2f us CPU per frame  (%llu frames in %.2f s)\n", name,
              run.frames / run.wall, run.cpu / run.frames * 1e6, static_cast<unsigned long long>(run.frames),
              run.wall);
}

}  // namespace stream_bench
