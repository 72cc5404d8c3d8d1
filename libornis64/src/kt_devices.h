// Device table queries that other command families need.
#pragma once

#include <cstdint>

namespace kt {

// bcdDevice of a table entry as recorded at enumeration; 0 for a bad index.
uint16_t device_mcu1_version(int32_t index);

}  // namespace kt
