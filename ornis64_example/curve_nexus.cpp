// NeXus files of the window's spectrum, in builds with the HDF5 library.
#include "nexus_file.h"
#include "curve_files.h"

namespace spectrum {

bool NexusAvailable() { return true; }

// Create, Append, SetProcessed and Close run in that order, and the first failure ends the save
// with its error text.
bool SaveNexus(const SavedSpectrum &s, const std::string &path, std::string &error) {
  spectra::RunDescription run;
  run.serial = s.serial;
  run.product = s.product;
  run.sensor = s.sensor;
  // Counted from raw, the frame that Append gets, not from the processed values.
  run.pixels = static_cast<int>(s.raw.size());
  run.exposure_us = s.settings.exposure_us;
  run.gain = s.settings.gain;
  run.offset = s.settings.offset;
  run.mode = s.mode;
  run.calibration = s.calibration;
  run.start_time = spectra::IsoTime(s.timeNs);
  run.processed_name = spectra::QuantityName(s.quantity);
  run.processed_units =
      s.quantity == spectra::Quantity::kTransmittance ? "percent" : spectra::QuantityUnit(s.quantity);
  std::unique_ptr<spectra::NexusFile> file = spectra::NexusFile::Create(path, run, error);
  if (!file) return false;
  const spectra::FrameStamp stamp{0, s.timeNs, s.settings.exposure_us};
  // The processed values go in only after the raw frame was accepted.
  if (!file->Append(s.raw, stamp, error) ||
      !file->SetProcessed(s.values, s.saturated, run.processed_name, error))
    return false;
  // With a single frame, timeNs serves as start time, frame stamp and closing time alike.
  return file->Close(spectra::IsoTime(s.timeNs), error);
}

}  // namespace spectrum
