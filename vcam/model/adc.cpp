/*
 * Holds the register values and turns those of channel 1 into the gain, offset and input range
 * that the camera applies when it renders pixels.
 */
#include "adc.h"

#include <algorithm>

namespace vcam {

void Adc::write_word(uint16_t word) {
  // 0x203F writes 0x03F to register 2.
  write((word >> kAdcRegisterShift) & kAdcRegisterMask, word & kDataMask);
}

void Adc::set_gains(const std::array<uint16_t, 3> &gains) {
  for (int c = 0; c < 3; ++c) write(2 + c, gains[static_cast<size_t>(c)]);
}

void Adc::set_offsets(const std::array<uint16_t, 3> &offsets) {
  for (int c = 0; c < 3; ++c) write(5 + c, offsets[static_cast<size_t>(c)]);
}

double Adc::gain() const {
  int code = std::min<int>(regs_[2] & 0x3F, 63);
  // Not linear in the code: 42 gives 6 / (1 + 5 * 21 / 63) = 2.25.
  return 6.0 / (1.0 + 5.0 * (63 - code) / 63.0);
}

double Adc::offset_volts() const {
  uint16_t word = regs_[5];
  // Bit 8 is the sign, not part of the size: 0x10A is -12 mV.
  double volts = (word & 0xFF) * 1.2e-3;
  return (word & 0x100) ? -volts : volts;
}

double Adc::full_scale_volts() const { return (regs_[0] & kFullScale4V) ? 4.0 : 2.0; }

}  // namespace vcam
