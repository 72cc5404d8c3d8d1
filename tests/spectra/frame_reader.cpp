// Prints the stored frame of a camera for given settings as the C++ store
// reads it, for the Python package's files to be checked against
// (python_frames_agree.py): "frames N" and then one value a line, or the
// store's error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calibration_store.h"

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s dark|reference SERIAL EXPOSURE_US GAIN OFFSET\n", argv[0]);
    return 2;
  }
  const auto kind =
      std::string(argv[1]) == "dark" ? spectra::FrameKind::kDark : spectra::FrameKind::kReference;
  const spectra::FrameSettings settings{static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                                        std::atoi(argv[4]), std::atoi(argv[5])};
  std::string error;
  const auto frame = spectra::CalibrationStore::ForThisUser().LoadFrame(kind, argv[2], settings, error);
  if (!frame) {
    std::fprintf(stderr, "%s\n", error.empty() ? "no such frame" : error.c_str());
    return 1;
  }
  std::printf("frames %d\ncreated %s\n", frame->frames, frame->created.c_str());
  for (double v : frame->values) std::printf("%.17g\n", v);
  return 0;
}
