// Feeds arbitrary received bytes to the sensor record decoder.
#include <cstddef>
#include <cstdint>

#include "ornis64.h"
#include "cmd_sensor_catalogue.h"
#include "protocol.h"

// Traps if a record of the wrong size gets any result but KT_ERR_CONTROL_TRANSFER, or if a
// successful decode disagrees with the catalogue.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint16_t type = 0, pixels = 0;
  const int32_t rc = kt::decode_sensor_record(data, size, type, pixels);
  if (size != kt::kSensorRecordSize && rc != KT_ERR_CONTROL_TRANSFER) __builtin_trap();
  // A type outside the range, such as 0x100B, passes even with result 0 and no catalogue entry.
  if (rc == 0 && kt::find_sensor(type) == nullptr && type >= 0x1000 && type <= 0x100A) __builtin_trap();
  return 0;
}
