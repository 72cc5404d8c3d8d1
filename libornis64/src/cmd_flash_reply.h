// Reading the MCU2 loader's replies to the flash sub-commands: pure functions
// over the received text, kept apart so the fuzz targets can run them alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol.h"

namespace kt {

enum class FlashStep : uint8_t {
  Enter = kFlashEnter,        // f0: enter the loader
  Announce = kFlashAnnounce,  // f1: announce the image size
  Finish = kFlashFinish,      // f2: finish, reply carries a value
  LastByte = kFlashLastByte,  // f2 with the image's last byte
};

// Result of reading a flash reply.
struct FlashOutcome {
  int32_t code = 0;        // result code
  bool has_value = false;  // value is to be delivered to the caller
  int16_t value = 0;
};

// Interprets a flash reply text for `step`. `size_sent` is the size that an
// Announce step sent. Error replies "?...:n;" become n - 10150 (32-bit), so
// that the loader's negative error numbers -7 to -12 give the named
// KT_ERR_CPU2_FLASH_* codes.
FlashOutcome interpret_flash_reply(std::string_view reply, FlashStep step, uint16_t size_sent);

}  // namespace kt
