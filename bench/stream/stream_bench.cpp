// The pixel stream end to end: the virtual camera's bulk endpoint, the
// library's reader thread and FIFO, and one consumer thread written as an
// application would write it (ls_getpipe, ls_waitforpipe when empty). The
// references are written against libusb alone, on the same virtual camera:
// a synchronous loop (one transfer at a time) and a loop with the same
// number of asynchronous transfers in flight as the library keeps.
//
// (a) Bus pacing off: frames/s and CPU time per frame of the whole process.
// (b) 40 MB/s bus, a device buffer of two frames: frames lost (sequence
//     gaps) by the library and by both loops, alone, with one busy thread
//     competing and with a busy thread on each core; the CPU per frame of
//     the bare asynchronous loop's process and of the virtual camera's own
//     bulk thread, where it has one.
// (c) How long ls_closedevice takes while streaming, idle and with the FIFO
//     full, and ls_enumdevices with a streaming device open.
// (d) Every sensor of the catalogue at its fastest exposure, free-running:
//     lines lost by the library, and by the bare asynchronous loop, alone
//     and with one busy thread competing.
// (e) Two cameras at the fastest sensor's rate at once, each read by a bare
//     asynchronous loop on its own thread and context: lines lost.
// The bare asynchronous loops run on threads that ask for the scheduling the
// library's reader thread asks for.
//
// Usage: bench_stream [frames for (a), default 200000 [seconds per run of
// (d) and (e), default 10]]
#include <libusb.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "bare_camera.h"
#include "library_stream.h"
#include "thread_run_time.h"
#include "ornis64.h"
#include "vcam.h"

namespace {

using namespace stream_bench;
// As many transfers in flight as the library's reader keeps for a frame
// length: 128 KiB of them, between 8 and 64.
int InFlightFor(int length) { return std::clamp(131072 / std::max(length, 1), 8, 64); }
// The virtual camera's own bulk thread, where it has one.
constexpr const char *kStandInThread = "vcam-bulk";

// Starts the camera's stream once a loop is ready for it, so that frames
// made while the loop was still opening the device are not counted lost.
using StreamStart = std::function<void()>;

// One thread, one transfer at a time.
Run consume_bare_sync(uint64_t frames, const StreamStart &start_stream) {
  Run run;
  BareCamera camera;
  if (camera.handle() == nullptr) return run;
  start_stream();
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

// InFlightFor(length) transfers, each resubmitted from its callback; events handled on
// this thread. Completions are counted, their data looked at only for the
// sequence number, and not kept.
struct AsyncLoop {
  uint64_t wanted = 0;
  uint64_t frames = 0;
  int length = kFrame;
  int in_flight = 0;
  SequenceCheck check;
  // The longest time between two callbacks once the stream runs: a pause
  // beyond what the transfers in flight and the device buffer cover loses
  // frames on any bus.
  Clock::time_point last_callback{};
  double longest_pause = 0;

  static void done(libusb_transfer *transfer) {
    auto *loop = static_cast<AsyncLoop *>(transfer->user_data);
    const auto now = Clock::now();
    if (loop->frames > 0)
      loop->longest_pause =
          std::max(loop->longest_pause, std::chrono::duration<double>(now - loop->last_callback).count());
    loop->last_callback = now;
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

// CPU seconds of the calling thread.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Where the CPU of an asynchronous loop goes: its own thread (the callbacks
// and, without a thread of the virtual camera's own, the camera's work) and
// the virtual camera's bulk thread, where it has one.
struct LoopCpu {
  double loop_thread = 0;
  double bulk_thread = 0;
  double longest_pause = 0;  // between two callbacks, seconds
  void print(const Run &run) const {
    const double frames = static_cast<double>(std::max<uint64_t>(1, run.frames));
    std::printf(
        "%.2f us CPU per frame: the loop's thread %.2f us, the virtual camera's own bulk thread %.2f us;"
        " longest pause between callbacks %.2f ms",
        (loop_thread + bulk_thread) / frames * 1e6, loop_thread / frames * 1e6, bulk_thread / frames * 1e6,
        longest_pause * 1e3);
  }
};

// Stops after `frames` frames or `seconds`, whichever comes first.
// `cpu`, when given, receives where the CPU went meanwhile.
Run consume_async_on(libusb_context *context, libusb_device_handle *handle, uint64_t frames, int length,
                     double seconds, LoopCpu *cpu, const StreamStart &start_stream) {
  Run run;
  AsyncLoop loop;
  const double bulk_start = thread_run_seconds(kStandInThread);
  const double thread_start = thread_cpu_seconds();
  loop.wanted = frames;
  loop.length = length;
  const int in_flight = InFlightFor(length);
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(in_flight));
  std::vector<libusb_transfer *> transfers(static_cast<size_t>(in_flight), nullptr);
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  for (size_t i = 0; i < transfers.size(); ++i) {
    buffers[i].resize(static_cast<size_t>(length));
    transfers[i] = libusb_alloc_transfer(0);
    libusb_fill_bulk_transfer(transfers[i], handle, 0x86, buffers[i].data(), length, &AsyncLoop::done, &loop,
                              0);
    if (libusb_submit_transfer(transfers[i]) == 0) ++loop.in_flight;
  }
  start_stream();
  while (loop.frames < frames && since(start) < seconds) {
    timeval timeout{0, 100000};
    libusb_handle_events_timeout_completed(context, &timeout, nullptr);
  }
  loop.wanted = 0;  // no more resubmissions
  run.wall = since(start);
  run.cpu = cpu_seconds() - cpu_start;
  if (cpu != nullptr)
    *cpu = {thread_cpu_seconds() - thread_start, thread_run_seconds(kStandInThread) - bulk_start,
            loop.longest_pause};
  for (libusb_transfer *transfer : transfers) libusb_cancel_transfer(transfer);
  while (loop.in_flight > 0) {
    timeval timeout{0, 100000};
    libusb_handle_events_timeout_completed(context, &timeout, nullptr);
  }
  for (libusb_transfer *transfer : transfers) libusb_free_transfer(transfer);
  run.frames = loop.frames;
  run.lost = loop.check.lost;
  return run;
}

// The scheduling the library's reader thread asks for, asked for by the
// calling thread: real-time where allowed, else a raised nice value. So the
// bare loop meets the host's scheduler on the same terms as the library.
const char *schedule_like_the_reader() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return "real-time";
  if (setpriority(PRIO_PROCESS, 0, -10) == 0) return "nice -10";  // on Linux: this thread's
  return "normal";
}

// The bare asynchronous loop on a thread of its own, scheduled as the
// library's reader.
Run consume_bare_async(uint64_t frames, int length, double seconds, LoopCpu *cpu,
                       const StreamStart &start_stream) {
  Run run;
  std::thread loop([&] {
    schedule_like_the_reader();
    BareCamera camera;
    if (camera.handle() != nullptr)
      run = consume_async_on(camera.context(), camera.handle(), frames, length, seconds, cpu, start_stream);
  });
  loop.join();
  return run;
}

double time_close_ms() {
  const auto start = Clock::now();
  ls_closedevice();
  return since(start) * 1e3;
}

// The CPUs this process may run on.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// Threads that keep cores busy while they live.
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
  const StreamStart start = [camera] { start_camera(camera, 10); };
  const Run sync = consume_bare_sync(frames, start);
  LoopCpu async_cpu;
  stop_camera(camera);
  const Run async = consume_bare_async(frames, kFrame, 1e9, &async_cpu, start);
  if (ls_opendevicebyindex(0) != 0) return;
  const Run library = consume_through_library(frames);
  ls_closedevice();
  stop_camera(camera);
  std::printf("(a) bus pacing off, %d-byte frames, %d transfers in flight\n", kFrame, InFlightFor(kFrame));
  print_run("bare synchronous loop", sync);
  print_run("bare asynchronous loop", async);
  print_run("library + consumer", library);
  const auto per_frame = [](const Run &run) { return run.cpu / run.frames; };
  const auto rate = [](const Run &run) { return run.frames / run.wall; };
  std::printf("    ratio library/async: frames/s %.2f, CPU per frame %.2f (goal <= 1.1)\n",
              rate(library) / rate(async), per_frame(library) / per_frame(async));
  std::printf("    ratio library/sync:  frames/s %.2f, CPU per frame %.2f\n", rate(library) / rate(sync),
              per_frame(library) / per_frame(sync));
  std::printf("    bare asynchronous loop: ");
  async_cpu.print(async);
  std::printf("\n");
}

void paced_small_buffer(int camera) {
  vcam_set_bus_rate(40e6);
  vcam_set_device_buffer(camera, 2 * kFrame);
  const uint32_t period_us = 103;  // 4096 bytes each: 39.8 MB/s
  constexpr uint64_t kFrames = 20000;
  std::printf("(b) 40 MB/s bus, camera at %.1f MB/s, device buffer of two frames, %llu frames\n",
              kFrame / (period_us * 1e-6) / 1e6, static_cast<unsigned long long>(kFrames));
  const unsigned cores = usable_cores();
  const struct {
    const char *name;
    unsigned busy;
  } loads[] = {{"alone", 0}, {"one busy thread", 1}, {"a busy thread on each core", cores}};
  for (const auto &load : loads) {
    Run runs[3];  // bare synchronous, bare asynchronous, library
    LoopCpu async_cpu;
    for (int which = 0; which < 3; ++which) {
      BusyCores competing(load.busy);
      const StreamStart start = [camera, period_us] { start_camera(camera, period_us); };
      if (which == 2) {
        if (ls_opendevicebyindex(0) != 0) return;
        start();
      }
      runs[which] = which == 0   ? consume_bare_sync(kFrames, start)
                    : which == 1 ? consume_bare_async(kFrames, kFrame, 1e9, &async_cpu, start)
                                 : consume_through_library(kFrames);
      stop_camera(camera);
      ls_closedevice();
    }
    std::printf(
        "    %-26s frames lost: library %llu, bare synchronous loop %llu, bare asynchronous loop %llu"
        " (goal: library and asynchronous loop 0)\n",
        load.name, static_cast<unsigned long long>(runs[2].lost),
        static_cast<unsigned long long>(runs[0].lost), static_cast<unsigned long long>(runs[1].lost));
    std::printf("    %-26s bare asynchronous loop: ", "");
    async_cpu.print(runs[1]);
    std::printf("\n");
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

// Lines lost, in percent of the lines made.
double lost_percent(uint64_t lines, uint64_t lost) {
  return lines + lost ? 100.0 * lost / (lines + lost) : 0.0;
}

// Numbered frames of `frame` bytes, free-running at `exposure_us`; not yet started.
void configure_numbered(int camera, int frame, uint32_t exposure_us) {
  vcam_set_stream_test(camera, 1);
  vcam_set_register(camera, 253, static_cast<uint32_t>(frame));
  vcam_set_register(camera, 1, 2);
  vcam_set_register(camera, 3, exposure_us);
}

// The library's stream of one sensor for `seconds`, the device open.
Run library_for(int camera, int frame, double seconds) {
  Run run;
  SequenceCheck check;
  std::vector<uint8_t> line(static_cast<size_t>(frame));
  const double cpu_start = cpu_seconds();
  vcam_set_register(camera, 2, 1);
  const auto start = Clock::now();
  while (since(start) < seconds) {
    if (ls_getpipe(line.data(), frame) == frame) {
      check.take(line.data());
      ++run.frames;
    } else {
      ls_waitforpipe(100);
    }
  }
  run.wall = since(start);
  run.cpu = cpu_seconds() - cpu_start;
  run.lost = check.lost;
  return run;
}

void every_sensor(double seconds) {
  std::printf("(d) every sensor at its fastest exposure, free-running, %.0f s each\n", seconds);
  uint64_t total_lost = 0;
  for (const unsigned busy : {0u, 1u}) {
    std::printf("    %s\n", busy ? "with one busy thread competing" : "alone");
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
      BusyCores competing(busy);
      configure_numbered(camera, frame, min_time);
      const uint64_t dropped_before = vcam_frames_dropped(camera);
      const Run library = library_for(camera, frame, seconds);
      const uint64_t camera_dropped = vcam_frames_dropped(camera) - dropped_before;
      ls_closedevice();
      vcam_set_register(camera, 2, 0);
      // The same camera read by the bare asynchronous loop for as long.
      LoopCpu bare_cpu;
      const Run bare = consume_bare_async(UINT64_MAX, frame, seconds, &bare_cpu,
                                          [camera] { vcam_set_register(camera, 2, 1); });
      vcam_set_register(camera, 2, 0);
      total_lost += library.lost + bare.lost;
      std::printf(
          "    %-10s %5u px, %4u us: library %6.0f lines/s, lost %llu (%.2f%%; %llu dropped by the camera),"
          " CPU %3.0f%% of a core; bare asynchronous loop %6.0f lines/s, lost %llu (%.2f%%), ",
          ls_getsensorname(type), pixels, min_time, library.frames / library.wall,
          static_cast<unsigned long long>(library.lost), lost_percent(library.frames, library.lost),
          static_cast<unsigned long long>(camera_dropped), library.cpu / library.wall * 100,
          bare.frames / bare.wall, static_cast<unsigned long long>(bare.lost),
          lost_percent(bare.frames, bare.lost));
      bare_cpu.print(bare);
      std::printf("\n");
    }
  }
  std::printf("    lines lost over all sensors, library and bare loop: %llu (goal 0)\n",
              static_cast<unsigned long long>(total_lost));
  ls_setpacketlength(kFrame);
}

// The `index`-th camera on the bus, opened in a context of its own and
// interface 0 claimed; handle null when that failed.
struct OwnContextCamera {
  libusb_context *context = nullptr;
  libusb_device_handle *handle = nullptr;

  explicit OwnContextCamera(int index) {
    if (libusb_init(&context) != 0) return;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0, seen = 0; i < count && handle == nullptr; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
          descriptor.idVendor != LS_USB_VENDOR_ID || descriptor.idProduct != LS_USB_PRODUCT_ID ||
          seen++ != index)
        continue;
      if (libusb_open(list[i], &handle) == 0 && libusb_claim_interface(handle, 0) != 0) {
        libusb_close(handle);
        handle = nullptr;
      }
    }
    if (count >= 0) libusb_free_device_list(list, 1);
  }
  ~OwnContextCamera() {
    if (handle != nullptr) {
      libusb_release_interface(handle, 0);
      libusb_close(handle);
    }
    if (context != nullptr) libusb_exit(context);
  }
  OwnContextCamera(const OwnContextCamera &) = delete;
  OwnContextCamera &operator=(const OwnContextCamera &) = delete;
};

void two_cameras(double seconds) {
  constexpr uint16_t kFastest = 0x1003;  // the shortest exposure of the catalogue
  vcam_reset();
  uint32_t min_time = 0, max_time = 0;
  if (ls_getminmaxtime(kFastest, &min_time, &max_time) != 0) return;
  int cameras[2];
  const char *serials[2] = {"FAST-1", "FAST-2"};
  for (int i = 0; i < 2; ++i) {
    vcam_camera_config config{};
    config.serial = serials[i];
    config.sensor_type = kFastest;
    cameras[i] = vcam_add_camera(&config);
  }
  const int frame = 2 * 64;  // the sensor's 64 pixels
  Run runs[2];
  std::thread readers[2];
  for (const int camera : cameras) configure_numbered(camera, frame, min_time);
  for (int i = 0; i < 2; ++i)
    readers[i] = std::thread([&, i] {
      schedule_like_the_reader();
      OwnContextCamera camera(i);
      if (camera.handle != nullptr)
        runs[i] = consume_async_on(camera.context, camera.handle, UINT64_MAX, frame, seconds, nullptr,
                                   [&cameras, i] { vcam_set_register(cameras[i], 2, 1); });
    });
  for (std::thread &reader : readers) reader.join();
  for (const int camera : cameras) vcam_set_register(camera, 2, 0);
  std::printf(
      "(e) two cameras at %u us each, %d-byte frames, each read by a bare asynchronous loop, %.0f s\n",
      min_time, frame, seconds);
  for (int i = 0; i < 2; ++i)
    std::printf("    camera %d: %6.0f lines/s, lost %llu (%.2f%%) (goal 0)\n", i + 1,
                runs[i].frames / runs[i].wall, static_cast<unsigned long long>(runs[i].lost),
                lost_percent(runs[i].frames, runs[i].lost));
}

}  // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
  std::thread([] {
    std::printf("bare asynchronous loops are scheduled as the library's reader asks: %s\n",
                schedule_like_the_reader());
  }).join();
  const uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  vcam_reset();
  const int camera = vcam_add_camera(nullptr);
  if (ls_enumdevices() != 1) {
    std::fprintf(stderr, "the virtual camera is not listed\n");
    return 1;
  }
  const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 10.0;
  unpaced(camera, frames);
  paced_small_buffer(camera);
  closing(camera);
  every_sensor(seconds);
  two_cameras(seconds);
  return 0;
}
