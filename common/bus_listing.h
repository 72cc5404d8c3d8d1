// SPDX-License-Identifier: LGPL-2.1-or-later
// Every camera on the bus as ornis64_list gives them, also those this
// process may not open. A camera may arrive between two calls, so the list
// is asked again, with more room, until the room sufficed.
#pragma once

#include <ornis64.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bus_listing {

struct Listing {
  int32_t result = 0;  // ornis64_list's code when it failed (below 0); the records are then empty
  std::vector<ornis64_device> devices;
};

// The first call has room for `spare` records (0: it asks for the count
// alone); a count beyond the room is asked again with room for it and
// `spare` more.
Listing ListBus(std::size_t spare);

}  // namespace bus_listing
