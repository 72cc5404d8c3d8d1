// MCU2 firmware programming: the single exchanges of a firmware update. The
// library keeps no state between them; a programming tool drives the order.
#pragma once

#include <cstdint>

#include "cmd_flash_reply.h"

namespace kt {

class Transport;

int32_t flash_step(const Transport &usb, FlashStep step, uint8_t param_byte, uint16_t param_word,
                   int16_t *value, uint32_t timeout);
int32_t flash_data(const Transport &usb, uint16_t length, const uint8_t *data, uint32_t timeout);

}  // namespace kt
