// Writes a small calibrated NeXus run with a processed spectrum, for the
// readers of other programs to check (nexus_readers.py).
#include <cstdio>
#include <string>
#include <vector>

#include "nexus_file.h"

// Writes three frames of 64 pixels and an absorbance spectrum through NexusFile, in the order it
// is used in: Create, Append, SetProcessed, Close. A failure at any step skips the rest and ends
// at one place, which prints the error and returns 1.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.h5\n", argv[0]);
    return 2;
  }
  spectra::RunDescription run;
  run.serial = "VC000001";
  run.product = "ornis64 virtual line camera";
  run.sensor = "ILX554B";
  run.pixels = 64;
  run.exposure_us = 10000;
  run.mode = "free";
  // From 350 nm at pixel 0 to 842.1875 nm at pixel 63.
  run.calibration = spectra::Polynomial{{350.0, 7.8125}};
  run.start_time = "2027-01-02T09:30:00Z";
  run.processed_name = "absorbance";
  run.processed_units = "AU";
  std::string error;
  auto file = spectra::NexusFile::Create(argv[1], run, error);
  for (uint64_t k = 0; file && k < 3; ++k) {
    std::vector<uint16_t> frame(64, static_cast<uint16_t>(1000 + k));
    // The frames are 10 ms apart in nanoseconds, in step with the exposure of 10000 us.
    if (!file->Append(frame, {k, 1798882200000000000LL + static_cast<int64_t>(k) * 10000000, 10000}, error))
      break;
  }
  std::vector<double> absorbance(64, 0.5);
  std::vector<uint8_t> saturated(64, 0);
  saturated[5] = 1;
  if (!file || !file->SetProcessed(absorbance, saturated, "absorbance", error) ||
      !file->Close("2027-01-02T09:30:01Z", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
