// Builds without the HDF5 library write no NeXus files, and say so.
#include "curve_files.h"

namespace spectrum {

bool NexusAvailable() { return false; }

bool SaveNexus(const SavedSpectrum &, const std::string &, std::string &error) {
  error = "this build of the program writes no NeXus files (it was built without HDF5)";
  return false;
}

}  // namespace spectrum
