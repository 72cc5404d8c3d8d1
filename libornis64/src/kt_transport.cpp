#include "kt_transport.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kt_debug_log.h"
#include "kt_reply.h"
#include "ornis64.h"

namespace kt {
namespace {

// Takes a rule-C result of an IN request into `reply`: the received bytes up
// to the first NUL. The buffer is never read past the bytes received, so a
// full reply without NUL is safe.
int32_t take_reply(int32_t result, const uint8_t *received, ReplyText &reply) {
  const int32_t code = rule_c(result);
  if (code != 0) return code;
  const size_t count = static_cast<size_t>(std::min<int32_t>(result, kReplyMax));
  // Ten bytes received with a NUL at index 6 give a length of 6; without a NUL all ten count.
  const void *nul = std::memchr(received, 0, count);
  reply.length = static_cast<int>(nul != nullptr ? static_cast<const uint8_t *>(nul) - received
                                                 : static_cast<ptrdiff_t>(count));
  std::memcpy(reply.text, received, static_cast<size_t>(reply.length));
  reply.text[reply.length] = '\0';
  return 0;
}

uint16_t low_high(uint8_t low, uint32_t high) {
  return static_cast<uint16_t>(low | (high << kHighByteShift));
}

// Logs one control transfer: a failure as a warning, every one at the
// transfer level.
int32_t logged(int32_t result, const char *direction, uint8_t request, uint16_t value, uint16_t index,
               uint16_t length) {
  if (result < 0)
    KT_LOG(Warning, "command: request 0x%02x %s (value 0x%04x, index 0x%04x, %u bytes) failed (%s)", request,
           direction, value, index, length, result_name(result));
  else
    KT_LOG(Transfer, "command: request 0x%02x %s (value 0x%04x, index 0x%04x, %u bytes): %d bytes", request,
           direction, value, index, length, static_cast<int>(result));
  return result;
}

}  // namespace

// For requests that carry no data: a positive count is unexpected, while 0 and negative codes pass
// through.
int32_t rule_a(int32_t result) { return result > 0 ? KT_ERR_CONTROL_TRANSFER : result; }

// A partial transfer is a failure too: 5 bytes of an expected 8 give KT_ERR_CONTROL_TRANSFER.
int32_t rule_b(int32_t result, int32_t expected) {
  if (result < 0) return result;
  return result == expected ? 0 : KT_ERR_CONTROL_TRANSFER;
}

// Success becomes 0 here, so a caller that needs the byte count must keep the original result.
int32_t rule_c(int32_t result) {
  if (result < 0) return result;
  return result == 0 ? KT_ERR_CONTROL_TRANSFER : 0;
}

int32_t Transport::vendor_out(uint8_t request, uint16_t value, uint16_t index, const uint8_t *data,
                              uint16_t length, uint32_t timeout) const {
  if (handle_ == nullptr) return KT_ERR_USB_INVALID_HANDLE;
  // libusb does not write through the data of an OUT transfer.
  return logged(libusb_control_transfer(handle_, kRequestTypeOut, request, value, index,
                                        const_cast<uint8_t *>(data), length, timeout),
                "OUT", request, value, index, length);
}

int32_t Transport::vendor_in(uint8_t request, uint16_t value, uint16_t index, uint8_t *buffer,
                             uint16_t length, uint32_t timeout) const {
  if (handle_ == nullptr) return KT_ERR_USB_INVALID_HANDLE;
  return logged(
      libusb_control_transfer(handle_, kRequestTypeIn, request, value, index, buffer, length, timeout), "IN",
      request, value, index, length);
}

int32_t Transport::cpu2_write_text(std::string_view text, uint32_t timeout) const {
  // Checked before the size is narrowed to 16 bits for the transfer.
  if (text.empty() || text.size() > kCommandMax) return KT_ERR_SER_INVALID_SIZE;
  const auto length = static_cast<uint16_t>(text.size());
  const int32_t result =
      vendor_out(kReqCpu2, 0, 0, reinterpret_cast<const uint8_t *>(text.data()), length, timeout);
  return rule_b(result, length);
}

int32_t Transport::cpu2_read_text(uint8_t reg, ReplyText &reply, uint32_t timeout) const {
  // Cleared first, so a failed read never leaves an earlier reply's text behind.
  reply = ReplyText{};
  // MCU2 bounds its own wait by the timeout code, taken from the clamped wait.
  const uint32_t clamped = std::clamp(timeout, kMinReplyTimeout, kMaxReplyTimeout);
  // The division drops any remainder, so waits within the same unit share one code. The code
  // travels in the high byte of the request value, above the register number.
  const uint32_t code = clamped / kTimeoutCodeUnit - kTimeoutCodeOffset;
  uint8_t received[kReplyMax];
  const int32_t result = vendor_in(kReqCpu2, low_high(reg, code), 0, received, kReplyMax, clamped);
  return take_reply(result, received, reply);
}

int32_t Transport::cpu2_get(uint8_t reg, uint32_t &value, uint32_t timeout) const {
  value = 0;
  ReplyText reply;
  const int32_t read = cpu2_read_text(reg, reply, timeout);
  if (read != 0) return read;
  return read_register_reply(reply.View(), reg, value);
}

int32_t Transport::cpu2_set(uint8_t reg, uint32_t value, uint32_t timeout) const {
  char command[24];
  const int length =
      std::snprintf(command, sizeof command, "%c%u%c%u%c", kSetLead, static_cast<unsigned>(reg),
                    kFieldSeparator, static_cast<unsigned>(value), kCommandEnd);
  const int32_t sent = cpu2_write_text(std::string_view(command, static_cast<size_t>(length)), timeout);
  if (sent != 0) return sent;
  uint32_t status = 0;
  const int32_t read = cpu2_get(kRegStatus, status, timeout);
  if (read != 0) return read;
  if (status == 0) return 0;
  const int32_t refused = device_error_code(status);
  KT_LOG(Warning, "command: the camera refused register %u = %u (%s)", static_cast<unsigned>(reg),
         static_cast<unsigned>(value), result_name(refused));
  return refused;
}

int32_t Transport::cpu2_flash_exchange(uint8_t subcommand, uint8_t param_byte, uint16_t param_word,
                                       ReplyText &reply, uint32_t timeout) const {
  reply = ReplyText{};
  uint8_t received[kReplyMax];
  // The high byte holds a parameter here instead of a timeout code, and the timeout reaches libusb
  // unclamped, where 0 means no limit.
  const int32_t result =
      vendor_in(kReqFlash, low_high(subcommand, param_byte), param_word, received, kReplyMax, timeout);
  return take_reply(result, received, reply);
}

}  // namespace kt
