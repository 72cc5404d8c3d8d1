// MCU2 firmware programming: the single exchanges of a firmware update. The
// library keeps no state between them; a programming tool drives the order.
#pragma once

#include <cstdint>
#include <string_view>

namespace kt {

enum class FlashStep : uint8_t {
  Enter = 0x00,     // f0: enter the loader
  Announce = 0x01,  // f1: announce the image size
  Finish = 0x02,    // f2: finish, reply carries a value
  LastByte = 0xAA,  // f2 with the image's last byte
};

// Result of reading a flash reply.
struct FlashOutcome {
  int32_t code = 0;         // result code
  bool has_value = false;   // value is to be delivered to the caller
  int16_t value = 0;
};

// Interprets a flash reply text for `step`. `size_sent` is the size that an
// Announce step sent. Error replies "?...:n;" become n - 10150 (32-bit), so
// that the loader's negative error numbers -7 to -12 give the named
// KT_ERR_CPU2_FLASH_* codes.
FlashOutcome interpret_flash_reply(std::string_view reply, FlashStep step, uint16_t size_sent);

int32_t flash_step(FlashStep step, uint8_t param_byte, uint16_t param_word, int16_t *value,
                   uint32_t timeout);
int32_t flash_data(uint16_t length, const uint8_t *data, uint32_t timeout);

}  // namespace kt
