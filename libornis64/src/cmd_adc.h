// ADC front end: eight 9-bit registers through request 0x40, and the gains or
// offsets of all three channels at once through requests 0x45 and 0x46. The
// register words (kAdcConfig ... kAdcOffset3) are in protocol.h.
#pragma once

#include <cstdint>

namespace kt {

class Transport;

int32_t adc_write_register(const Transport &usb, uint16_t register_word, uint16_t data, uint32_t timeout);
// The caller's word is written only when exactly two bytes arrive.
int32_t adc_read_register(const Transport &usb, uint16_t register_word, uint16_t *value, uint32_t timeout);

// Configuration and mux writes filtered through the fitted sensor's masks.
int32_t set_adc_config(const Transport &usb, uint16_t value, uint32_t timeout);
int32_t set_adc_mux(const Transport &usb, uint16_t value, uint32_t timeout);

// Three channels at once, sent unmasked (0x45 gains, 0x46 offsets).
int32_t set_adc_gains(const Transport &usb, uint16_t gain1, uint16_t gain2, uint16_t gain3, uint32_t timeout);
int32_t set_adc_offsets(const Transport &usb, uint16_t offset1, uint16_t offset2, uint16_t offset3,
                        uint32_t timeout);

}  // namespace kt
