// The soak: three virtual cameras stream through the library in one
// process, camera A through the ls_ functions and B and C through handles
// of the camera API, while each camera's seeded schedule injects faults.
// Every frame is checked whole and in order, every gap in the cameras'
// numbering must be covered by a report of the library, no call may hang,
// and memory, threads and descriptors must stay flat. Ends with one summary
// line; exit status 0 only when all of that held.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "handle_camera_driver.h"
#include "ls_camera_driver.h"
#include "process_sample.h"
#include "soak_options.h"
#include "soak_report.h"
#include "vcam.h"
#include "watchdog.h"

namespace {

using namespace soak;
using Clock = std::chrono::steady_clock;

// Resident memory may grow this much between the samples: the allocator's
// arenas and the virtual camera's spare frames settle within it.
constexpr int64_t kRssToleranceKb = 4096;
constexpr auto kParkLimit = std::chrono::seconds(30);

struct CameraPlan {
  const char *name;
  const char *serial;
  uint16_t sensor;
  uint16_t pixels;
  bool through_ls;
};

// clang-format off
constexpr CameraPlan kCameras[] = {
    {"A", "SOAK-A", 0x1000, 2048, true},   // ILX554B through the ls_ functions
    {"B", "SOAK-B", 0x1004, 3648, false},  // TCD1304 through a handle: frames end on a short packet
    {"C", "SOAK-C", 0x1000, 2048, false},  // ILX554B through a handle
};
// clang-format on

// Parks every camera where it streams cleanly and samples the process.
bool SampleQuiet(std::vector<std::unique_ptr<CameraDriver>> &cameras, SoakReport &report,
                 ProcessSample &sample) {
  for (auto &camera : cameras) camera->AskToPark();
  bool parked = true;
  for (auto &camera : cameras) {
    if (camera->WaitParked(std::chrono::duration_cast<std::chrono::milliseconds>(kParkLimit))) continue;
    report.Fail(camera->name(), "did not stream cleanly for 30 s, so the process could not be sampled");
    parked = false;
  }
  vcam_log_clear();  // the wire log's entries are the virtual camera's, not a leak
  sample = SampleProcess();
  for (auto &camera : cameras) camera->Release();
  return parked;
}

}  // namespace

int main(int argc, char **argv) {
  SoakOptions options;
  if (!ParseOptions(argc, argv, options)) return 2;
  SoakReport report(options.seed, options.minutes);
  std::printf("soak: seed %" PRIu64 ", %g minutes; cameras", options.seed, options.minutes);
  for (const CameraPlan &plan : kCameras)
    std::printf(" %s (%s, %u pixels)", plan.name, plan.through_ls ? "ls_" : "handle", plan.pixels);
  std::printf("\n");
  std::fflush(stdout);

  vcam_reset();
  Watchdog watchdog(report);
  std::vector<std::unique_ptr<CameraDriver>> cameras;
  int index = 0;
  for (const CameraPlan &plan : kCameras) {
    vcam_camera_config config{};
    config.serial = plan.serial;
    config.sensor_type = plan.sensor;
    config.pixel_count = plan.pixels;
    CameraSetup setup;
    setup.name = plan.name;
    setup.serial = plan.serial;
    setup.vcam_id = vcam_add_camera(&config);
    setup.index = index++;
    setup.frame_bytes = 2 * plan.pixels;
    vcam_set_stream_test(setup.vcam_id, 1);
    if (plan.through_ls)
      cameras.push_back(std::make_unique<LsCameraDriver>(setup, options.seed, report, watchdog));
    else
      cameras.push_back(std::make_unique<HandleCameraDriver>(setup, options.seed, report, watchdog));
  }
  for (auto &camera : cameras) camera->Start();

  const double total_s = options.minutes * 60;
  const double baseline_s = std::min(60.0, total_s / 3);
  ProcessSample baseline;
  bool have_baseline = false;
  bool baseline_taken = false;  // tried once, whether every camera parked or not
  double next_progress = 60;
  while (report.Elapsed() < total_s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (static_cast<int>(report.Elapsed()) % 5 == 0) vcam_log_clear();
    if (!baseline_taken && report.Elapsed() >= baseline_s) {
      baseline_taken = true;
      have_baseline = SampleQuiet(cameras, report, baseline);
      std::printf("soak: %.0f s: baseline rss %" PRId64 " KB, %d threads, %d fds\n", report.Elapsed(),
                  baseline.rss_kb, baseline.threads, baseline.fds);
      std::fflush(stdout);
    }
    if (report.Elapsed() >= next_progress) {
      next_progress += 60;
      std::printf("soak: %.0f s:", report.Elapsed());
      for (auto &camera : cameras)
        std::printf(" %s %" PRIu64 " frames %" PRIu64 " gaps;", camera->name().c_str(), camera->FramesSoFar(),
                    camera->GapsSoFar());
      std::printf(" %d faults, %d failures\n", report.Faults(), report.Failures());
      std::fflush(stdout);
    }
  }
  ProcessSample end;
  const bool have_end = SampleQuiet(cameras, report, end);
  for (auto &camera : cameras) camera->Finish();

  if (have_baseline && have_end) {
    if (end.threads != baseline.threads)
      report.Fail("process",
                  "threads " + std::to_string(baseline.threads) + " -> " + std::to_string(end.threads));
    if (end.fds != baseline.fds)
      report.Fail("process", "fds " + std::to_string(baseline.fds) + " -> " + std::to_string(end.fds));
    if (end.rss_kb - baseline.rss_kb > kRssToleranceKb)
      report.Fail("process", "rss grew " + std::to_string(end.rss_kb - baseline.rss_kb) + " KB (more than " +
                                 std::to_string(kRssToleranceKb) + ")");
  }
  if (vcam_transfers_in_flight() != 0)
    report.Fail("process",
                std::to_string(vcam_transfers_in_flight()) + " transfers in flight after every close");
  if (vcam_misuse_count() != 0) {
    char misuse[256] = "";
    vcam_last_misuse(misuse, sizeof misuse);
    report.Fail("process", std::to_string(vcam_misuse_count()) + " misuses of libusb, the last: " + misuse);
  }

  LossLedger::Totals all;
  for (auto &camera : cameras) {
    const LossLedger::Totals &t = camera->ledger().totals();
    std::printf("soak: camera %s (%s): %" PRIu64 " frames, %" PRIu64 " gaps of %" PRIu64 " frames: %" PRIu64
                " flagged, %" PRIu64 " camera drop reports, %" PRIu64 " unplugs, %" PRIu64
                " discards asked for, %" PRIu64 " silent; the camera dropped %" PRIu64 " frames\n",
                camera->name().c_str(), camera->api(), t.frames, t.gaps, t.missing, t.flagged, t.camera_drops,
                t.unplugged, t.discarded, t.silent, camera->CameraDropped());
    all.frames += t.frames;
    all.gaps += t.gaps;
    all.silent += t.silent;
  }
  std::printf("soak: %" PRIu64 " frames, %d faults, %" PRIu64 " gaps %s, %" PRIu64 " silent, rss %" PRId64
              "\u2192%" PRId64 " KB, fds %d\u2192%d\n",
              all.frames, report.Faults(), all.gaps, all.silent == 0 ? "all reported" : "not all reported",
              all.silent, baseline.rss_kb, end.rss_kb, baseline.fds, end.fds);
  if (report.Failures() > 0) {
    std::printf("soak: FAILED (%d failures), seed %" PRIu64 ": the first: %s\n", report.Failures(),
                options.seed, report.FirstFailure().c_str());
    return 1;
  }
  std::printf("soak: passed, threads %d\u2192%d\n", baseline.threads, end.threads);
  return 0;
}
