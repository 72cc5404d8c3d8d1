// libusb functions that libornis64 does not use but that a program run under
// vcam-run may call on the simulated devices. Without them the call would
// reach the real libusb with objects it does not know.
#include "libusb_objects.h"

extern "C" {

void LIBUSB_CALL libusb_set_debug(libusb_context *, int) {}

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle *h, int *config) {
  if (h == nullptr || config == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  *config = 1;
  return 0;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle *h, int configuration) {
  if (h == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  return configuration == 1 || configuration == -1 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_get_port_numbers(libusb_device *dev, uint8_t *port_numbers, int port_numbers_len) {
  if (dev == nullptr || port_numbers == nullptr || port_numbers_len < 1) return LIBUSB_ERROR_OVERFLOW;
  port_numbers[0] = static_cast<uint8_t>(1 + dev->device->id());
  return 1;
}

int LIBUSB_CALL libusb_get_device_speed(libusb_device *) { return LIBUSB_SPEED_HIGH; }

int LIBUSB_CALL libusb_get_max_packet_size(libusb_device *, unsigned char endpoint) {
  return endpoint == vcam::kBulkInEndpoint ? vcam::kBulkPacketSize : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_interrupt_transfer(libusb_device_handle *h, unsigned char, unsigned char *,
                                          int, int *actual_length, unsigned int) {
  if (actual_length != nullptr) *actual_length = 0;
  return h == nullptr ? LIBUSB_ERROR_INVALID_PARAM : LIBUSB_ERROR_NOT_FOUND;  // no interrupt endpoint
}

}  // extern "C"
