// The pixel stream end to end: the virtual camera's bulk endpoint, the
// library's reader thread and FIFO, and one consumer thread written as an
// application would write it (ls_getpipe, ls_waitforpipe when empty).
//
// (a) Bus pacing off: frames/s and CPU time per frame of the whole process,
//     against the same transfers read by a bare libusb_bulk_transfer loop.
// (b) Default bus pacing (40 MB/s): frames delivered against frames made,
//     and the CPU of the process as a fraction of one core.
// (c) How long ls_closedevice takes while streaming and while idle.
#include <libusb.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ornis64.h"
#include "vcam.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrame = 4096;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
  uint64_t frames = 0;
  double wall = 0;
  double cpu = 0;
};

void start_camera(int camera, uint32_t period_us) {
  vcam_set_stream_test(camera, 1);
  vcam_set_readout_us(camera, period_us);
  vcam_set_register(camera, 1, 2);
  vcam_set_register(camera, 3, period_us);
  vcam_set_register(camera, 2, 1);
}

void stop_camera(int camera) { vcam_set_register(camera, 2, 0); }

// The application's consumer thread: fetch whole frames, wait when empty.
Run consume_through_library(uint64_t frames) {
  Run run;
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  std::thread consumer([&] {
    std::array<uint8_t, kFrame> frame;
    while (run.frames < frames) {
      if (ls_getpipe(frame.data(), kFrame) == kFrame)
        ++run.frames;
      else
        ls_waitforpipe(100);
    }
  });
  consumer.join();
  run.wall = since(start);
  run.cpu = cpu_seconds() - cpu_start;
  return run;
}

libusb_device_handle *open_camera(libusb_context *context) {
  libusb_device **list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  libusb_device_handle *handle = nullptr;
  for (ssize_t i = 0; i < count && handle == nullptr; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) == 0 &&
        descriptor.idVendor == LS_USB_VENDOR_ID && descriptor.idProduct == LS_USB_PRODUCT_ID &&
        libusb_open(list[i], &handle) != 0)
      handle = nullptr;
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  return handle;
}

// The same frames read with nothing but libusb: one thread, one transfer at
// a time, the reader's transfer length and timeout.
Run consume_bare(uint64_t frames) {
  Run run;
  libusb_context *context = nullptr;
  if (libusb_init(&context) != 0) return run;
  libusb_device_handle *handle = open_camera(context);
  if (handle == nullptr || libusb_claim_interface(handle, 0) != 0) {
    if (handle != nullptr) libusb_close(handle);
    libusb_exit(context);
    return run;
  }
  std::vector<uint8_t> buffer(kFrame);
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  while (run.frames < frames) {
    int transferred = 0;
    if (libusb_bulk_transfer(handle, 0x86, buffer.data(), kFrame, &transferred, 1000) == 0 &&
        transferred == kFrame)
      ++run.frames;
  }
  run.wall = since(start);
  run.cpu = cpu_seconds() - cpu_start;
  libusb_release_interface(handle, 0);
  libusb_close(handle);
  libusb_exit(context);
  return run;
}

void print_run(const char *name, const Run &run) {
  std::printf("%-22s %9.0f frames/s  %6.2f us CPU per frame  (%llu frames in %.2f s)\n", name,
              run.frames / run.wall, run.cpu / run.frames * 1e6,
              static_cast<unsigned long long>(run.frames), run.wall);
}

double time_close_ms() {
  const auto start = Clock::now();
  ls_closedevice();
  return since(start) * 1e3;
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

  // (a) The library's own ceiling: the camera makes frames faster than any
  // consumer takes them and the bus is not paced.
  vcam_set_bus_rate(0);
  start_camera(camera, 10);
  const Run bare = consume_bare(frames);
  if (ls_opendevicebyindex(0) != 0) return 1;
  const Run library = consume_through_library(frames);
  ls_closedevice();
  stop_camera(camera);
  std::printf("(a) bus pacing off, %d-byte frames\n", kFrame);
  print_run("bare libusb loop", bare);
  print_run("library + consumer", library);
  std::printf("    ratio library/bare: frames/s %.2f, CPU per frame %.2f\n",
              (library.frames / library.wall) / (bare.frames / bare.wall),
              (library.cpu / library.frames) / (bare.cpu / bare.frames));

  // (b) A camera near the 40 MB/s bus: 4096 bytes every 110 us. The bare
  // loop on the same camera shows what the virtual bus itself lets through.
  vcam_set_bus_rate(40e6);
  std::printf("(b) 40 MB/s bus, camera at %.1f MB/s\n", kFrame / 110e-6 / 1e6);
  for (const bool through_library : {false, true}) {
    if (through_library && ls_opendevicebyindex(0) != 0) return 1;
    const uint64_t produced_before = vcam_frames_produced(camera);
    const uint64_t dropped_before = vcam_frames_dropped(camera);
    start_camera(camera, 110);
    constexpr uint64_t kPacedFrames = 20000;
    const Run paced =
        through_library ? consume_through_library(kPacedFrames) : consume_bare(kPacedFrames);
    stop_camera(camera);
    const uint64_t produced = vcam_frames_produced(camera) - produced_before;
    const uint64_t dropped = vcam_frames_dropped(camera) - dropped_before;
    std::printf(
        "    %-20s delivered %llu of %llu frames made, camera dropped %llu; %.1f MB/s; "
        "process CPU %.1f%% of one core\n",
        through_library ? "library + consumer" : "bare libusb loop",
        static_cast<unsigned long long>(paced.frames), static_cast<unsigned long long>(produced),
        static_cast<unsigned long long>(dropped), paced.frames * kFrame / paced.wall / 1e6,
        paced.cpu / paced.wall * 100);
    if (through_library) std::printf("    ls_getfps %u bytes/s\n", ls_getfps());
  }

  // (c) Closing: while frames flow, and while the camera is idle (the reader
  // then sits in a bulk transfer that only its timeout ends).
  std::vector<double> streaming, idle;
  for (int i = 0; i < 5; ++i) {
    ls_opendevicebyindex(0);
    start_camera(camera, 110);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    streaming.push_back(time_close_ms());
    stop_camera(camera);
    ls_opendevicebyindex(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    idle.push_back(time_close_ms());
  }
  std::sort(streaming.begin(), streaming.end());
  std::sort(idle.begin(), idle.end());
  std::printf(
      "(c) ls_closedevice: streaming median %.2f ms (max %.2f), idle median %.1f ms (max %.1f)\n",
      streaming[2], streaming[4], idle[2], idle[4]);
  return 0;
}
