// The whole program's CPU, as a fraction of one core, while the virtual
// camera streams 1000 frames/s of 2048 pixels for 10 s: the main window with
// its acquisition thread against the floor of the same stream taken by a bare
// consumer loop (library reader and virtual camera only), in the same run.
//
// Run: QT_QPA_PLATFORM=offscreen ./example_cpu_bench [seconds]
#include "unitmain.h"
#include "unitlib.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>
#include <vcam.h>

#include "thread_cpu.h"

#include <string>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kPeriodUs = 1000;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int AddStreamingCamera() {
  vcam_reset();
  const int id = vcam_add_camera(nullptr);
  vcam_set_readout_us(id, kPeriodUs);
  return id;
}

void Stream(int id, bool on) {
  vcam_set_register(id, 1, 2);  // free running
  vcam_set_register(id, 3, kPeriodUs);
  vcam_set_register(id, 2, on ? 1 : 0);
}

struct Result {
  double cores = 0;     // whole process, in cores
  double ownCores = 0;  // the consumer's own threads, in cores
  double fps = 0;
};

// The floor: the same stream drained by a plain loop, no window.
Result BareConsumer(int seconds) {
  const int id = AddStreamingCamera();
  ls_initialize(2048000, 4096);
  ls_enumdevices();
  ls_opendevicebyindex(0);
  Stream(id, true);
  std::vector<uint16_t> frame(2048);
  const uint64_t produced0 = vcam_frames_produced(id);
  QElapsedTimer wall;
  wall.start();
  const double cpu0 = CpuSeconds();
  const double own0 = thread_cpu_seconds({});
  while (wall.elapsed() < seconds * 1000) {
    if (ls_getpipe(frame.data(), 4096) <= 0) ls_waitforpipe(100);
  }
  const double own = thread_cpu_seconds({}) - own0;
  const double cpu = CpuSeconds() - cpu0;
  const double secs = wall.nsecsElapsed() / 1e9;
  const double fps = (vcam_frames_produced(id) - produced0) / secs;
  std::printf("  bare consumer loop: dropped by the camera (host too slow): %llu\n",
              static_cast<unsigned long long>(vcam_frames_dropped(id)));
  Stream(id, false);
  ls_closedevice();
  return {cpu / secs, own / secs, fps};
}

Result Program(int seconds) {
  const int id = AddStreamingCamera();
  TForm1 form;
  form.show();
  form.findChild<QPushButton *>(QStringLiteral("btn_enum"))->click();
  Stream(id, true);
  const uint64_t produced0 = vcam_frames_produced(id);
  QElapsedTimer wall;
  wall.start();
  const double cpu0 = CpuSeconds();
  const double own0 = thread_cpu_seconds({}) + thread_cpu_seconds("TThCamReader");
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  const double own = thread_cpu_seconds({}) + thread_cpu_seconds("TThCamReader") - own0;
  const double cpu = CpuSeconds() - cpu0;
  const double secs = wall.nsecsElapsed() / 1e9;
  const double fps = (vcam_frames_produced(id) - produced0) / secs;
  std::printf("  window status at the end: \"%s\"  \"%s\"; dropped by the camera: %llu\n",
              form.PanelText(1).toUtf8().constData(), form.PanelText(2).toUtf8().constData(),
              static_cast<unsigned long long>(vcam_frames_dropped(id)));
  Stream(id, false);
  form.close();
  return {cpu / secs, own / secs, fps};
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::printf("CPU while streaming 2048-pixel frames every %u us for %d s\n", kPeriodUs, seconds);
  const Result floor = BareConsumer(seconds);
  const Result program = Program(seconds);
  std::printf(
      "  whole process (with the library's reader and the virtual camera):\n"
      "    bare consumer loop %.1f %%, window program %.1f %% of a core (%.0f / %.0f frames/s)\n",
      100 * floor.cores, 100 * program.cores, floor.fps, program.fps);
  std::printf(
      "  the consumer's own threads: bare loop %.1f %%, window program (window thread +\n"
      "    acquisition thread) %.1f %% of a core (goal: at most 5 %%), ratio %.1f\n",
      100 * floor.ownCores, 100 * program.ownCores, program.ownCores / floor.ownCores);
  return 0;
}
