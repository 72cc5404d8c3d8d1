// Vendor-request transport on one open camera: the two control-transfer
// primitives, the result rules, and the MCU2 text protocol that every command
// family rides on. The wire values live in protocol.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol.h"

struct libusb_device_handle;

namespace kt {

// A received reply: the bytes up to the first NUL, at most kReplyMax of them,
// always followed by a NUL in `text`.
struct ReplyText {
  char text[kReplyMax + 1] = {};
  int length = 0;
  std::string_view View() const { return {text, static_cast<size_t>(length)}; }
};

// Result rules. A: OUT without data (0 or negative unchanged, positive is a
// control-transfer error). B: exactly `expected` bytes is success (0),
// negative unchanged, anything else a control-transfer error. C: one byte or
// more is success, 0 bytes a control-transfer error, negative unchanged.
int32_t rule_a(int32_t result);
int32_t rule_b(int32_t result, int32_t expected);
int32_t rule_c(int32_t result);

// The requests of one camera. It borrows the handle of the open camera;
// without one (no device open) every request answers
// KT_ERR_USB_INVALID_HANDLE and nothing is sent.
class Transport {
 public:
  explicit Transport(libusb_device_handle *handle = nullptr) : handle_(handle) {}

  // One control transfer (kRequestTypeOut / kRequestTypeIn). Returns the
  // libusb result (bytes moved, or a negative libusb code).
  int32_t vendor_out(uint8_t request, uint16_t value, uint16_t index, const uint8_t *data, uint16_t length,
                     uint32_t timeout) const;
  int32_t vendor_in(uint8_t request, uint16_t value, uint16_t index, uint8_t *buffer, uint16_t length,
                    uint32_t timeout) const;

  // MCU2 text protocol.
  int32_t cpu2_write_text(std::string_view text, uint32_t timeout) const;
  int32_t cpu2_read_text(uint8_t reg, ReplyText &reply, uint32_t timeout) const;
  int32_t cpu2_get(uint8_t reg, uint32_t &value, uint32_t timeout) const;
  int32_t cpu2_set(uint8_t reg, uint32_t value, uint32_t timeout) const;

  // One flash sub-command on kReqFlash IN (rule C); the reply is parsed by
  // the caller.
  int32_t cpu2_flash_exchange(uint8_t subcommand, uint8_t param_byte, uint16_t param_word, ReplyText &reply,
                              uint32_t timeout) const;

 private:
  libusb_device_handle *handle_;  // borrowed; outlives the transport
};

}  // namespace kt
