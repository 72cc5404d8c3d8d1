// Saves a calibration for VC000001 in this user's folder and prints the
// wavelength of a few pixels, for the Python package to agree with
// (python_agrees.py).
#include <cstdio>
#include <string>

#include "calibration_store.h"

int main() {
  spectra::Calibration c;
  c.serial = "VC000001";
  c.polynomial.coefficients = {345.125, 0.26953125, -1.9073486328125e-05, 2.9802322387695312e-09};
  c.rms_nm = 0.0125;
  c.created = spectra::UtcNow();
  std::string error;
  if (!spectra::CalibrationStore::ForThisUser().Save(c, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (int p : {0, 1000, 2047}) std::printf("%d %.17g\n", p, c.polynomial(p));
  return 0;
}
