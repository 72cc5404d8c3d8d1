// SPDX-License-Identifier: LGPL-2.1-or-later
#include "nexus_output.h"

namespace cli {
namespace {

// Implements the same class without HDF5: Create, Append, SetProcessed and Close each set this one
// message and return false, so callers compile unchanged and learn of it at run time.
constexpr const char *kUnavailable = "NeXus output is not available: this ornis64 was built without HDF5";

}  // namespace

// Empty but complete, because destroying the unique_ptr member needs the full type; file_ itself
// stays null here.
struct NexusOutput::File {};

bool NexusAvailable() { return false; }

NexusOutput::NexusOutput() = default;
NexusOutput::~NexusOutput() = default;

bool NexusOutput::Create(const std::string &, const spectra::RunDescription &, std::string &error) {
  error = kUnavailable;
  return false;
}
bool NexusOutput::Append(std::span<const double>, const ornis64_frame &, std::string &error) {
  error = kUnavailable;
  return false;
}
bool NexusOutput::SetProcessed(std::span<const double>, std::span<const uint8_t>, const std::string &,
                               const std::string &, std::string &error) {
  error = kUnavailable;
  return false;
}
bool NexusOutput::Close(std::string &error) {
  error = kUnavailable;
  return false;
}
bool NexusOutput::Created() const { return false; }
uint64_t NexusOutput::Frames() const { return 0; }

}  // namespace cli
