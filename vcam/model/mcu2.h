// MCU2: the sensor-side microcontroller's register file and the text
// protocol through which MCU1 relays register reads and writes.
//
// Commands (request 0x20 OUT): "s<reg>:<value>\r", decimal, no sign. The
// outcome of each command goes to register 255: 0, or a device error number.
// Replies (request 0x20 IN): "g<reg>:<value>;" or "?<reg>:<n>;".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "wire_protocol.h"

namespace vcam {

class Mcu2 {
 public:
  static constexpr uint32_t kFirmwareVersion = 0x0105;
  // Factory settings of mode and integration time.
  static constexpr uint32_t kDefaultMode = mcu2_mode::kFreeRunning;
  static constexpr uint32_t kDefaultIntegrationUs = 10000;

  Mcu2(uint16_t sensor_type, uint32_t packet_length);

  // Runs one command text. Returns the register that was set, or -1 when the
  // command was refused (register 255 then holds the reason).
  int command(std::string_view text);
  // The reply text to a read of `reg`.
  std::string reply(uint8_t reg) const;

  bool has(int reg) const { return regs_.count(reg) != 0; }
  // 0 for a register that does not exist.
  uint32_t get(int reg) const;
  // Direct write (test access and the camera's own changes); no checks.
  void put(int reg, uint32_t value) { regs_[reg] = value; }

 private:
  uint32_t check_set(int reg, uint64_t value) const;

  std::map<int, uint32_t> regs_;
};

}  // namespace vcam
