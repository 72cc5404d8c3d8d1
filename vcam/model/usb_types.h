// USB vocabulary shared by the camera model and its front ends. The model
// uses no libusb types; its error numbers have libusb's values so that a
// libusb front end can pass them on unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "wire_protocol.h"

namespace vcam {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

namespace usb_error {
constexpr int kIo = -1;
constexpr int kInvalidParam = -2;
constexpr int kAccess = -3;
constexpr int kNoDevice = -4;
constexpr int kNotFound = -5;
constexpr int kBusy = -6;
constexpr int kTimeout = -7;
constexpr int kOverflow = -8;
constexpr int kPipe = -9;
constexpr int kInterrupted = -10;  // a waiting transfer was cancelled
constexpr int kNoMem = -11;
constexpr int kNotSupported = -12;
}  // namespace usb_error

struct Setup {
  uint8_t bm_request_type = 0;
  uint8_t b_request = 0;
  uint16_t w_value = 0;
  uint16_t w_index = 0;
  uint16_t w_length = 0;
  bool is_in() const { return (bm_request_type & request_type::kDirectionIn) != 0; }
};

// The fields of the 18-byte USB device descriptor that a host reads.
struct DeviceDescriptor {
  uint16_t bcd_usb = 0x0200;
  uint8_t device_class = 0;
  uint8_t max_packet_size0 = 64;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint16_t bcd_device = 0;
  uint8_t i_manufacturer = 0;
  uint8_t i_product = 0;
  uint8_t i_serial = 0;
  uint8_t num_configurations = 1;
};

}  // namespace vcam
