// NeXus output against raw output of `ornis64 grab`, free running at the
// ILX554B's fastest exposure on the virtual camera: does the NeXus writer
// keep up, and what memory does it take?
//
//   bench_grab_nexus [SECONDS]   (default 60)
//
// Runs the same grab twice, to raw and to NeXus, and prints for each the
// exit status (0: no frame lost), the frames collected, the frames in the
// file, the peak RSS, and the ratios NeXus / raw of the frames kept and of
// the peak memory.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grab_child.h"

namespace {

constexpr uintmax_t kFrameBytes = 4096;  // 2048 pixels of the default camera

struct Figures {
  int status = -1;
  long peakKb = 0;
  long collected = -1;  // from the tool's summary line
  long inFile = -1;
  double seconds = 0;
};

// Runs the grab to `output`, its standard error to `log`.
Figures Grab(const std::string &output, const std::string &log, double seconds) {
  Figures figures;
  const bench_grab::ChildRun run = bench_grab::RunGrab({output}, seconds, log.c_str());
  figures.status = run.status;
  figures.peakKb = run.peak_kb;
  std::ifstream in(log);
  std::string word;
  if (in >> figures.collected >> word >> word >> figures.seconds) {
  }
  return figures;
}

// Frames in the NeXus file, as h5py reads them.
long NexusFrames(const std::string &path) {
  const std::string command = "/usr/bin/python3 -c \"import h5py; print(h5py.File('" + path +
                              "')['entry/data/intensity'].shape[0])\"";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long frames = -1;
  if (std::fscanf(pipe, "%ld", &frames) != 1) frames = -1;
  pclose(pipe);
  return frames;
}

void Print(const char *name, const Figures &f) {
  std::printf("%-6s status %d, %ld frames collected in %.1f s, %ld in the file, peak RSS %.1f MB\n", name,
              f.status, f.collected, f.seconds, f.inFile, f.peakKb / 1024.0);
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  char pattern[] = "/tmp/bench-grab-nexus-XXXXXX";
  const char *folder = mkdtemp(pattern);
  if (folder == nullptr) return 1;
  const std::string base = folder;

  Figures raw = Grab(base + "/run.raw", base + "/raw.log", seconds);
  std::error_code ignored;
  raw.inFile = static_cast<long>(std::filesystem::file_size(base + "/run.raw", ignored) / kFrameBytes);
  std::filesystem::remove(base + "/run.raw", ignored);
  Figures nexus = Grab(base + "/run.h5", base + "/nexus.log", seconds);
  nexus.inFile = NexusFrames(base + "/run.h5");
  // The same grabs of a fifth of a second: what each costs whatever the length.
  const Figures rawShort = Grab(base + "/short.raw", base + "/short-raw.log", 0.2);
  const Figures nexusShort = Grab(base + "/short.h5", base + "/short-nexus.log", 0.2);
  std::filesystem::remove_all(base, ignored);

  std::printf("grab free running at %s us for %.0f s, ILX554B, 2048 pixels\n", bench_grab::kFastestExposureUs,
              seconds);
  Print("raw", raw);
  Print("nexus", nexus);
  const double keptRatio = raw.inFile > 0 ? static_cast<double>(nexus.inFile) / raw.inFile : 0;
  const double memoryRatio = raw.peakKb > 0 ? static_cast<double>(nexus.peakKb) / raw.peakKb : 0;
  std::printf("nexus / raw: frames kept %.4f, peak memory %.3f (goal: no loss, at most 1.2)\n", keptRatio,
              memoryRatio);
  std::printf(
      "0.2 s runs: raw peak %.1f MB, nexus %.1f MB; growth over the long run: raw %+.1f MB, nexus %+.1f MB\n",
      rawShort.peakKb / 1024.0, nexusShort.peakKb / 1024.0, (raw.peakKb - rawShort.peakKb) / 1024.0,
      (nexus.peakKb - nexusShort.peakKb) / 1024.0);
  const bool keptUp = nexus.status == 0 && nexus.inFile == nexus.collected;
  std::printf("nexus %s: %s\n", keptUp ? "kept up" : "did not keep up",
              keptUp ? "status 0, every frame collected is in the file" : "see the status and the counts");
  return keptUp && memoryRatio <= 1.2 ? 0 : 1;
}
