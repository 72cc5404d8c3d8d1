// Peak resident memory of `ornis64 grab` at the ILX554B's fastest exposure,
// free running, to raw, CSV and PNG at once, on the virtual camera.
//
//   bench_grab_memory [SECONDS [REFERENCE_SECONDS]]   (default 60 and 6)
//
// Prints, for each run, the peak RSS of the tool, the frames and the bytes
// of frame data it took, and the ratio of the long run's peak to the short
// run's: 1.0 means memory does not grow with the length of the run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "grab_child.h"

namespace {

constexpr int kFrameBytes = 4096;  // 2048 pixels of the default camera

struct GrabFigures {
  int status = -1;
  long peakKb = 0;
  uintmax_t rawBytes = 0;
  uintmax_t csvBytes = 0;
};

GrabFigures Grab(const std::string &folder, double seconds) {
  const std::string raw = folder + "/run.raw";
  const std::string csv = folder + "/run.csv";
  const std::string png = folder + "/run.png";
  GrabFigures figures;
  const bench_grab::ChildRun run = bench_grab::RunGrab({raw, csv, png}, seconds);
  figures.status = run.status;
  figures.peakKb = run.peak_kb;
  std::error_code ignored;
  figures.rawBytes = std::filesystem::file_size(raw, ignored);
  figures.csvBytes = std::filesystem::file_size(csv, ignored);
  std::filesystem::remove(raw, ignored);
  std::filesystem::remove(csv, ignored);
  std::filesystem::remove(png, ignored);
  return figures;
}

void Print(const char *name, double seconds, const GrabFigures &f) {
  const double dataMb = static_cast<double>(f.rawBytes) / 1e6;
  std::printf(
      "%-9s %5.1f s: exit %d, peak RSS %7.1f MB for %7.1f MB of frame data "
      "(%ju frames; CSV %.1f MB)\n",
      name, seconds, f.status, f.peakKb / 1024.0, dataMb, f.rawBytes / kFrameBytes,
      static_cast<double>(f.csvBytes) / 1e6);
}

}  // namespace

int main(int argc, char *argv[]) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const double reference = argc > 2 ? std::atof(argv[2]) : seconds / 10;
  char pattern[] = "/tmp/ornis64-grab-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;

  const GrabFigures shortRun = Grab(folder, reference);
  const GrabFigures longRun = Grab(folder, seconds);
  std::filesystem::remove_all(folder);

  Print("reference", reference, shortRun);
  Print("run", seconds, longRun);
  if (shortRun.peakKb > 0)
    std::printf("peak RSS ratio run/reference: %.2f for %.1fx the data\n",
                static_cast<double>(longRun.peakKb) / shortRun.peakKb,
                shortRun.rawBytes > 0
                    ? static_cast<double>(longRun.rawBytes) / static_cast<double>(shortRun.rawBytes)
                    : 0.0);
  return longRun.status == 0 || longRun.status == 3 ? 0 : 1;
}
