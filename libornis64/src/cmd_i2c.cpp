/*
 * Performs I2C transfers through the camera's bridge in two stages: a vendor request moves the
 * bytes, then a second request fetches the status of the bus. The return code covers the USB side
 * only, so a caller must also look at the status byte to learn whether the slave answered. The
 * stages have to follow each other directly, because the status request does not name the transfer
 * it belongs to.
 */
#include "cmd_i2c.h"

#include <iterator>

#include <libusb.h>

#include "kt_transport.h"
#include "ornis64.h"

namespace kt {
namespace {

// The wire carries the 7-bit address; callers pass it left-aligned.
uint16_t seven_bit(uint8_t address) { return static_cast<uint16_t>(address >> kI2cAddressShift); }

// Fetches the status of the exchange just made; the caller's byte is written
// only when the fetch succeeds. `received` tells whether it did.
int32_t fetch_status(const Transport &usb, uint8_t *status, bool &received, uint32_t timeout) {
  uint8_t byte = 0;
  const int32_t rc = rule_b(usb.vendor_in(kReqI2cStatus, 0, 0, &byte, 1, timeout), 1);
  received = rc == 0;
  if (received) *status = byte;
  return rc;
}

}  // namespace

int32_t i2c_read(const Transport &usb, uint8_t request, uint8_t address, uint8_t *buffer, uint16_t *count,
                 uint8_t *status, uint32_t timeout) {
  if (count == nullptr || status == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // The count is both input and output: it gives the length wanted, keeps it on success and is set
  // to 0 when the bytes are not valid. The argument errors below leave it as it was.
  const uint16_t wanted = *count;
  if (wanted == 0 || wanted > kI2cMaxTransfer) return KT_ERR_I2C_INVALID_SIZE;
  if (buffer == nullptr) return LIBUSB_ERROR_INVALID_PARAM;

  const int32_t received = usb.vendor_in(request, seven_bit(address), 0, buffer, wanted, timeout);
  if (received == KT_ERR_USB_INVALID_HANDLE) return received;  // nothing happened
  // Covers error codes and short reads alike, for instance 4 bytes of 8. The status is not fetched
  // then, and the caller's status byte keeps its old content.
  if (received != wanted) {
    *count = 0;
    return rule_b(received, wanted);
  }
  bool got_status = false;
  const int32_t rc = fetch_status(usb, status, got_status, timeout);
  // Only a completed exchange confirmed by the bus makes the bytes valid.
  if (!got_status || *status != kI2cOk) *count = 0;
  return rc;
}

int32_t i2c_write(const Transport &usb, uint8_t request, uint8_t address, const uint8_t *data, uint16_t count,
                  uint8_t *status, uint32_t timeout) {
  if (status == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // An empty write is accepted for the flash request only; for the other one a count of 0 is a
  // size error.
  const bool empty_allowed = request == kReqI2cFlash;
  if (count > kI2cMaxTransfer || (count == 0 && !empty_allowed)) return KT_ERR_I2C_INVALID_SIZE;
  if (data == nullptr && count > 0) return LIBUSB_ERROR_INVALID_PARAM;

  const int32_t sent = usb.vendor_out(request, seven_bit(address), 0, data, count, timeout);
  if (sent != count) return rule_b(sent, count);
  bool got_status = false;
  // A result of 0 means that the status was fetched, not that it is kI2cOk.
  return fetch_status(usb, status, got_status, timeout);
}

int32_t i2c_status(const Transport &usb, uint8_t *status, uint32_t timeout) {
  if (status == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  bool got_status = false;
  return fetch_status(usb, status, got_status, timeout);
}

int32_t i2c_set_clock(const Transport &usb, uint8_t selection, uint32_t timeout) {
  return rule_a(usb.vendor_out(kReqI2cSetClock, selection & kI2cClockMask, 0, nullptr, 0, timeout));
}

int32_t i2c_get_clock(const Transport &usb, uint8_t *selection, uint32_t timeout) {
  if (selection == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  uint8_t byte = 0;
  const int32_t rc = rule_b(usb.vendor_in(kReqI2cGetClock, 0, 0, &byte, 1, timeout), 1);
  // Masked as in i2c_set_clock, so other bits of the reply do not reach the caller.
  if (rc == 0) *selection = byte & kI2cClockMask;
  return rc;
}

const char *i2c_status_name(uint8_t status) {
  static constexpr const char *kNames[] = {
      "I2C_IDLE", "I2C_SENDING", "I2C_RECEIVING", "I2C_PRIME", "I2C_UNKNOWN",
      "I2C_STOP", "I2C_BERROR",  "I2C_NACK",      "I2C_OK",    "I2C_WAITSTOP",
  };
  // The status byte is the index: 8 gives "I2C_OK", while 10 and above fall back to the name that
  // 4 has.
  return status < std::size(kNames) ? kNames[status] : "I2C_UNKNOWN";
}

}  // namespace kt
