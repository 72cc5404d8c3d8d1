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

namespace vcam {

namespace mcu2_reg {
constexpr int kVersion = 0;
constexpr int kMode = 1;
constexpr int kState = 2;
constexpr int kIntegrationTime = 3;
constexpr int kCustom = 252;
constexpr int kPacketLength = 253;
constexpr int kSensorType = 254;
constexpr int kStatus = 255;
}  // namespace mcu2_reg

// Device error numbers MCU2 answers with.
namespace mcu2_error {
constexpr uint32_t kUnknownCommand = 1;
constexpr uint32_t kUnknownSetRegister = 2;
constexpr uint32_t kUnknownGetRegister = 3;
constexpr uint32_t kSetParameter = 4;
constexpr uint32_t kSetValue = 6;
}  // namespace mcu2_error

class Mcu2 {
 public:
  static constexpr uint32_t kFirmwareVersion = 0x0105;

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
