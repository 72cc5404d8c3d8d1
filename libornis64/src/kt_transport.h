// Vendor-request transport: the two control-transfer primitives, the result
// rules, and the MCU2 text protocol that every command family rides on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kt {

// Largest reply text MCU2 (or the flash loader) sends, in bytes.
constexpr int kReplyMax = 64;

// A received reply: the bytes up to the first NUL, at most kReplyMax of them,
// always followed by a NUL in `text`.
struct ReplyText {
  char text[kReplyMax + 1] = {};
  int length = 0;
  std::string_view view() const { return {text, static_cast<size_t>(length)}; }
};

// One control transfer on the open device (0x40 OUT / 0xC0 IN). Returns the
// libusb result (bytes moved, or a negative libusb code), or
// KT_ERR_USB_INVALID_HANDLE when no device is open.
int32_t vendor_out(uint8_t request, uint16_t value, uint16_t index, const uint8_t *data,
                   uint16_t length, uint32_t timeout);
int32_t vendor_in(uint8_t request, uint16_t value, uint16_t index, uint8_t *buffer,
                  uint16_t length, uint32_t timeout);

// Result rules. A: OUT without data (0 or negative unchanged, positive is a
// control-transfer error). B: exactly `expected` bytes is success (0),
// negative unchanged, anything else a control-transfer error. C: one byte or
// more is success, 0 bytes a control-transfer error, negative unchanged.
int32_t rule_a(int32_t result);
int32_t rule_b(int32_t result, int32_t expected);
int32_t rule_c(int32_t result);

// MCU2 text protocol.
int32_t cpu2_write_text(std::string_view text, uint32_t timeout);
int32_t cpu2_read_text(uint8_t reg, ReplyText &reply, uint32_t timeout);
int32_t cpu2_get(uint8_t reg, uint32_t &value, uint32_t timeout);
int32_t cpu2_set(uint8_t reg, uint32_t value, uint32_t timeout);

// One flash sub-command on request 0xF1 IN (rule C); the reply is parsed by
// the caller.
int32_t cpu2_flash_exchange(uint8_t subcommand, uint8_t param_byte, uint16_t param_word,
                            ReplyText &reply, uint32_t timeout);

}  // namespace kt
