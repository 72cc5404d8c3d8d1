// The camera API's stream (ornis64_ handles, a record for every frame) on the
// virtual camera, against the ls_ functions and against itself with one
// camera.
//
// (a) Bus pacing off, the camera as fast as it goes: frames/s and CPU per
//     frame of the whole process through ornis64_read_frame, against
//     ls_getpipe of whole frames. Rounds alternate; the ratios are of the
//     best rounds and of the medians.
// (b) Two cameras at once at 2 ms exposures, each read by its own thread,
//     against one camera alone: CPU per frame of the library's reader
//     threads and the reading threads, frames lost (gaps in the numbered
//     stream) and records flagged ORNIS64_FRAME_LOSS_BEFORE.
//
// Usage: bench_camera_api [frames per round of (a), default 100000]
//                         [frames per camera of (b), default 3000]
#include <libusb.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "library_stream.h"
#include "ornis64.h"
#include "thread_run_time.h"
#include "vcam.h"

namespace {

using namespace stream_bench;

constexpr uint32_t kUnpacedPeriodUs = 10;
constexpr int kRounds = 5;
constexpr int32_t kReadTimeoutMs = 1000;

// ---- (a) ornis64_read_frame against ls_getpipe ---------------------------------

Run consume_through_camera_api(uint64_t frames) {
  Run run;
  ornis64_camera *camera = nullptr;
  ornis64_info info{};
  int32_t rc = ornis64_open_index(0, &camera);
  if (rc == 0) rc = ornis64_get_info(camera, &info);
  if (rc == 0) rc = ornis64_start(camera);
  if (rc != 0) {
    std::fprintf(stderr, "camera API: %s\n", ls_geterrorstring(rc));
    ornis64_close(camera);
    return run;
  }
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  std::thread consumer([&] {
    std::vector<uint16_t> frame(static_cast<size_t>(info.pixel_count));
    SequenceCheck check;
    ornis64_frame record{};
    while (run.frames < frames) {
      const int32_t read = ornis64_read_frame(camera, frame.data(), frame.size(), &record, kReadTimeoutMs);
      if (read != 0) {
        std::fprintf(stderr, "ornis64_read_frame: %s\n", ls_geterrorstring(read));
        break;
      }
      check.take(frame.data());
      ++run.frames;
    }
    run.lost = check.lost;
  });
  consumer.join();
  run.wall = since(start);
  run.cpu = cpu_seconds() - cpu_start;
  ornis64_close(camera);
  return run;
}

Run consume_through_ls(int camera, uint64_t frames) {
  if (ls_opendevicebyindex(0) != 0) return {};
  start_camera(camera, kUnpacedPeriodUs);
  const Run run = consume_through_library(frames);
  ls_closedevice();
  stop_camera(camera);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void read_frame_against_getpipe(uint64_t frames) {
  vcam_reset();
  const int camera = vcam_add_camera(nullptr);
  vcam_set_bus_rate(0);
  if (ls_enumdevices() != 1) {
    std::fprintf(stderr, "the virtual camera is not listed\n");
    return;
  }
  std::printf("(a) bus pacing off, %d-byte frames every %u us, %d rounds in turn\n", kFrame, kUnpacedPeriodUs,
              kRounds);
  std::vector<double> ls_rates, api_rates, ls_cpu, api_cpu;
  for (int round = 0; round < kRounds; ++round) {
    const Run ls = consume_through_ls(camera, frames);
    configure_camera(camera, kUnpacedPeriodUs);  // the handle's start starts it
    const Run api = consume_through_camera_api(frames);
    if (ls.frames == 0 || api.frames == 0) return;
    print_run("ls_getpipe", ls);
    print_run("ornis64_read_frame", api);
    ls_rates.push_back(ls.frames / ls.wall);
    api_rates.push_back(api.frames / api.wall);
    ls_cpu.push_back(ls.cpu / ls.frames);
    api_cpu.push_back(api.cpu / api.frames);
  }
  // From one round to the next the busy host moves both paths between a
  // slower and a faster rate; the best round of each is its rate with the
  // least interference, the medians show where the rounds mostly fell.
  const double api_best = *std::max_element(api_rates.begin(), api_rates.end());
  const double ls_best = *std::max_element(ls_rates.begin(), ls_rates.end());
  std::printf(
      "    best rounds: ornis64_read_frame %.0f frames/s, ls_getpipe %.0f frames/s\n"
      "    ratio read_frame/getpipe: frames/s %.2f of the best rounds (goal >= 0.95), %.2f of the medians;"
      " CPU per frame %.2f of the least, %.2f of the medians\n",
      api_best, ls_best, api_best / ls_best, median(api_rates) / median(ls_rates),
      *std::min_element(api_cpu.begin(), api_cpu.end()) / *std::min_element(ls_cpu.begin(), ls_cpu.end()),
      median(api_cpu) / median(ls_cpu));
}

// ---- (b) two cameras at once against one alone ---------------------------------

constexpr uint32_t kExposureUs = 2000;
constexpr size_t kDeviceBufferFrames = 64;  // 128 ms of frames at 2 ms each

double own_thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What one reading thread saw of its camera.
struct CameraRun {
  uint64_t frames = 0;
  uint64_t lost = 0;     // gaps in the numbered stream
  uint64_t flagged = 0;  // records flagged ORNIS64_FRAME_LOSS_BEFORE
  double cpu = 0;        // of the reading thread
  int32_t error = 0;
};

CameraRun read_frames(ornis64_camera *camera, size_t pixels, uint64_t frames) {
  CameraRun run;
  std::vector<uint16_t> frame(pixels);
  SequenceCheck check;
  ornis64_frame record{};
  const double cpu_start = own_thread_cpu();
  while (run.frames < frames) {
    run.error = ornis64_read_frame(camera, frame.data(), frame.size(), &record, kReadTimeoutMs);
    if (run.error != 0) break;
    check.take(frame.data());
    if (record.flags & ORNIS64_FRAME_LOSS_BEFORE) ++run.flagged;
    ++run.frames;
  }
  run.lost = check.lost;
  run.cpu = own_thread_cpu() - cpu_start;
  return run;
}

// CPU seconds over one run of every camera open at once.
struct StreamCost {
  std::vector<CameraRun> cameras;
  double wall = 0;
  double readers = 0;  // the library's reader threads
  double bus = 0;      // a bulk thread of the virtual camera's own, where it has one (it carries
                       // queued transfers on the threads that handle events instead)
  double process = 0;
  uint64_t device_dropped = 0;

  uint64_t frames() const {
    uint64_t sum = 0;
    for (const CameraRun &run : cameras) sum += run.frames;
    return sum;
  }
  double consumers() const {
    double sum = 0;
    for (const CameraRun &run : cameras) sum += run.cpu;
    return sum;
  }
  // Of the threads the library and the application run.
  double per_frame() const { return (readers + consumers()) / static_cast<double>(frames()); }
};

uint64_t device_dropped(const std::vector<int> &ids) {
  uint64_t sum = 0;
  for (const int id : ids) sum += vcam_frames_dropped(id);
  return sum;
}

bool open_and_start(int index, ornis64_camera **camera, size_t *pixels) {
  ornis64_info info{};
  int32_t rc = ornis64_open_index(index, camera);
  if (rc == 0) rc = ornis64_get_info(*camera, &info);
  if (rc == 0) rc = ornis64_set_exposure(*camera, kExposureUs);
  if (rc == 0) rc = ornis64_set_mode(*camera, ORNIS64_MODE_FREE);
  if (rc == 0) rc = ornis64_start(*camera);
  if (rc != 0) std::fprintf(stderr, "camera %d: %s\n", index, ls_geterrorstring(rc));
  *pixels = static_cast<size_t>(info.pixel_count);
  return rc == 0;
}

StreamCost stream_cameras(int count, const std::vector<int> &ids, uint64_t frames) {
  StreamCost cost;
  std::vector<ornis64_camera *> cameras(static_cast<size_t>(count), nullptr);
  std::vector<size_t> pixels(static_cast<size_t>(count), 0);
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) ok = open_and_start(i, &cameras[i], &pixels[i]);
  if (ok) {
    cost.cameras.resize(static_cast<size_t>(count));
    const uint64_t dropped = device_dropped(ids);
    const double readers = thread_run_seconds("ornis64-reader");
    const double bus = thread_run_seconds("vcam-bulk");
    const double process = cpu_seconds();
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
      threads.emplace_back([&, i] { cost.cameras[i] = read_frames(cameras[i], pixels[i], frames); });
    for (std::thread &thread : threads) thread.join();
    cost.wall = since(start);
    cost.readers = thread_run_seconds("ornis64-reader") - readers;
    cost.bus = thread_run_seconds("vcam-bulk") - bus;
    cost.process = cpu_seconds() - process;
    cost.device_dropped = device_dropped(ids) - dropped;
  }
  for (ornis64_camera *camera : cameras) ornis64_close(camera);
  return cost;
}

void print_cost(const char *name, const StreamCost &cost) {
  const double frames = static_cast<double>(cost.frames());
  std::printf(
      "    %-18s %6.2f us CPU per frame (readers %.2f, reading threads %.2f; bus %.2f, process %.2f)\n", name,
      cost.per_frame() * 1e6, cost.readers / frames * 1e6, cost.consumers() / frames * 1e6,
      cost.bus / frames * 1e6, cost.process / frames * 1e6);
  for (size_t i = 0; i < cost.cameras.size(); ++i) {
    const CameraRun &run = cost.cameras[i];
    std::printf("      camera %zu: %6.1f frames/s, %llu frames, lost %llu, flagged %llu%s%s\n", i,
                run.frames / cost.wall, static_cast<unsigned long long>(run.frames),
                static_cast<unsigned long long>(run.lost), static_cast<unsigned long long>(run.flagged),
                run.error != 0 ? ", stopped by: " : "", run.error != 0 ? ls_geterrorstring(run.error) : "");
  }
  std::printf("      dropped by the cameras: %llu\n", static_cast<unsigned long long>(cost.device_dropped));
}

void two_cameras_against_one(uint64_t frames) {
  vcam_reset();
  const std::vector<int> ids = {vcam_add_camera(nullptr), vcam_add_camera(nullptr)};
  for (const int id : ids) {
    vcam_set_stream_test(id, 1);
    vcam_set_device_buffer(id, kDeviceBufferFrames * kFrame);
  }
  if (ornis64_list(nullptr, 0) != 2) {
    std::fprintf(stderr, "the two virtual cameras are not listed\n");
    return;
  }
  std::printf(
      "(b) %u us exposures, 40 MB/s bus, device buffers of %zu frames, %llu frames a camera, %d rounds\n",
      kExposureUs, kDeviceBufferFrames, static_cast<unsigned long long>(frames), kRounds);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    const StreamCost alone = stream_cameras(1, ids, frames);
    const StreamCost pair = stream_cameras(2, ids, frames);
    if (alone.frames() == 0 || pair.frames() == 0) return;
    print_cost("one camera alone", alone);
    print_cost("two cameras", pair);
    ratios.push_back(pair.per_frame() / alone.per_frame());
    std::printf("    ratio two/one: CPU per frame %.2f\n", ratios.back());
  }
  std::printf("    median ratio two/one: CPU per frame %.2f (goal <= 1.1); goal of lost and flagged: 0\n",
              median(ratios));
}

}  // namespace

int main(int argc, char **argv) {
  const uint64_t unpaced_frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const uint64_t camera_frames = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3000;
  read_frame_against_getpipe(unpaced_frames);
  two_cameras_against_one(camera_frames);
  return 0;
}
