// The analog front end: eight 9-bit registers (0 configuration, 1 mux, 2-4
// gain of channels 1-3, 5-7 offset of channels 1-3) and what they do to the
// sensor signal. The sensor's video output is wired to channel 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wire_protocol.h"

namespace vcam {

class Adc {
 public:
  static constexpr int kRegisters = 8;
  static constexpr uint16_t kDataMask = 0x01FF;
  static constexpr uint16_t kFullScale4V = 0x0080;  // configuration bit 7

  // Register word of request 0x40: register in bits 12-14, data in bits 0-8.
  void write_word(uint16_t word);
  uint16_t read(int reg) const { return regs_.at(static_cast<size_t>(reg) & 7); }
  void write(int reg, uint16_t value) { regs_.at(static_cast<size_t>(reg) & 7) = value & kDataMask; }
  // Requests 0x45 / 0x46: three words, channel 1 first.
  void set_gains(const std::array<uint16_t, 3> &gains);
  void set_offsets(const std::array<uint16_t, 3> &offsets);

  const std::array<uint16_t, kRegisters> &registers() const { return regs_; }
  void load(const std::array<uint16_t, kRegisters> &regs) { regs_ = regs; }

  // Channel 1 as the pixel values see it.
  double gain() const;              // V/V, 1.0 (code 0) to 6.0 (code 63)
  double offset_volts() const;      // sign and magnitude, 1.2 mV per step
  double full_scale_volts() const;  // 4 V or 2 V input range

 private:
  std::array<uint16_t, kRegisters> regs_{};
};

}  // namespace vcam
