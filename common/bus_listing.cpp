// SPDX-License-Identifier: LGPL-2.1-or-later
#include "bus_listing.h"

namespace bus_listing {

// Grows the buffer until the count ornis64_list returns fits in it, then trims it to that count,
// so devices.size() is the number of records.
Listing ListBus(std::size_t spare) {
  Listing listing;
  listing.devices.resize(spare);
  for (;;) {
    const int32_t count = ornis64_list(listing.devices.data(), static_cast<int32_t>(listing.devices.size()));
    if (count < 0) {
      listing.result = count;
      listing.devices.clear();
      return listing;
    }
    if (static_cast<std::size_t>(count) <= listing.devices.size()) {
      listing.devices.resize(static_cast<std::size_t>(count));
      return listing;
    }
    // With spare 2 and 5 cameras, the second call has room for 7.
    listing.devices.resize(static_cast<std::size_t>(count) + spare);
  }
}

}  // namespace bus_listing
