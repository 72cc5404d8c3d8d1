// libusb functions that libornis64 does not use but that a program run under
// vcam-run may call on the simulated devices. Without them the call would
// reach the real libusb with objects it does not know. Functions that have
// no meaning on the simulated bus answer LIBUSB_ERROR_NOT_SUPPORTED.
#include <poll.h>

#include <cstdlib>

#include "libusb_objects.h"
#include "state.h"
#include "transfers.h"

extern "C" {

void LIBUSB_CALL libusb_set_debug(libusb_context *, int) {}
void LIBUSB_CALL libusb_set_log_cb(libusb_context *, libusb_log_cb, int) {}

int LIBUSB_CALL libusb_set_option(libusb_context *, enum libusb_option option, ...) {
  switch (option) {
    case LIBUSB_OPTION_LOG_LEVEL:
    case LIBUSB_OPTION_NO_DEVICE_DISCOVERY: return 0;
    case LIBUSB_OPTION_USE_USBDK: return LIBUSB_ERROR_NOT_SUPPORTED;
    default: return LIBUSB_ERROR_INVALID_PARAM;
  }
}

int LIBUSB_CALL libusb_has_capability(uint32_t capability) {
  return capability == LIBUSB_CAP_HAS_CAPABILITY ||
         (capability == LIBUSB_CAP_HAS_HOTPLUG && vcam::state().hotplug_capability);
}

libusb_device_handle *LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context *ctx, uint16_t vendor_id,
                                                                  uint16_t product_id) {
  libusb_device **list = nullptr;
  ssize_t n = libusb_get_device_list(ctx, &list);
  libusb_device_handle *found = nullptr;
  for (ssize_t i = 0; i < n && found == nullptr; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == vendor_id &&
        d.idProduct == product_id && libusb_open(list[i], &found) != 0)
      found = nullptr;
  }
  libusb_free_device_list(list, 1);
  return found;
}

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle *h, int *config) {
  if (h == nullptr || config == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  *config = 1;
  return 0;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle *h, int configuration) {
  if (h == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  if (!h->device->connected(h->session)) return LIBUSB_ERROR_NO_DEVICE;
  return configuration == 1 || configuration == -1 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_set_interface_alt_setting(libusb_device_handle *h, int interface_number,
                                                 int alternate_setting) {
  if (h == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  if (!h->device->connected(h->session)) return LIBUSB_ERROR_NO_DEVICE;
  if (interface_number != 0 || alternate_setting != 0) return LIBUSB_ERROR_NOT_FOUND;
  // Selecting an alternate setting resets its endpoints' halt.
  return h->device->clear_halt(h->session, vcam::kBulkInEndpoint);
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle *h) {
  if (h == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  return h->device->clear_halt(h->session, vcam::kBulkInEndpoint);
}

libusb_device *LIBUSB_CALL libusb_get_parent(libusb_device *) { return nullptr; }  // root hubs are not listed

int LIBUSB_CALL libusb_get_port_numbers(libusb_device *dev, uint8_t *port_numbers, int port_numbers_len) {
  if (dev == nullptr || port_numbers == nullptr || port_numbers_len < 1) return LIBUSB_ERROR_OVERFLOW;
  port_numbers[0] = static_cast<uint8_t>(1 + dev->device->id());
  return 1;
}

int LIBUSB_CALL libusb_get_port_path(libusb_context *, libusb_device *dev, uint8_t *path,
                                     uint8_t path_length) {
  return libusb_get_port_numbers(dev, path, path_length);
}

int LIBUSB_CALL libusb_get_device_speed(libusb_device *) { return LIBUSB_SPEED_HIGH; }

int LIBUSB_CALL libusb_get_max_packet_size(libusb_device *, unsigned char endpoint) {
  return endpoint == vcam::kBulkInEndpoint ? vcam::kBulkPacketSize : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_interrupt_transfer(libusb_device_handle *h, unsigned char, unsigned char *, int,
                                          int *actual_length, unsigned int) {
  if (actual_length != nullptr) *actual_length = 0;
  return h == nullptr ? LIBUSB_ERROR_INVALID_PARAM : LIBUSB_ERROR_NOT_FOUND;  // no interrupt endpoint
}

// No kernel driver is ever bound to a simulated device.
int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle *, int) { return 0; }
int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle *, int) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle *, int) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle *, int) { return 0; }

// Bulk streams (USB 3), device memory and wrapped file descriptors do not
// exist on the simulated bus.
int LIBUSB_CALL libusb_alloc_streams(libusb_device_handle *, uint32_t, unsigned char *, int) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
int LIBUSB_CALL libusb_free_streams(libusb_device_handle *, unsigned char *, int) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
unsigned char *LIBUSB_CALL libusb_dev_mem_alloc(libusb_device_handle *, size_t) { return nullptr; }
int LIBUSB_CALL libusb_dev_mem_free(libusb_device_handle *, unsigned char *, size_t) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
int LIBUSB_CALL libusb_wrap_sys_device(libusb_context *, intptr_t, libusb_device_handle **) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

// Polling: one descriptor per context, readable while completions or
// hot-plug events wait for libusb_handle_events. Timeouts of transfers are
// kept by the simulated bus, so a program never has to.
const struct libusb_pollfd **LIBUSB_CALL libusb_get_pollfds(libusb_context *ctx) {
  struct Block {
    const libusb_pollfd *list[2];
    libusb_pollfd fd;
  };
  auto *block = static_cast<Block *>(std::calloc(1, sizeof(Block)));
  if (block == nullptr) return nullptr;
  block->fd.fd = vcam::resolve_context(ctx)->events.fd();
  block->fd.events = POLLIN;
  block->list[0] = &block->fd;
  block->list[1] = nullptr;
  return block->list;
}

void LIBUSB_CALL libusb_free_pollfds(const struct libusb_pollfd **pollfds) {
  std::free(const_cast<libusb_pollfd **>(pollfds));
}

int LIBUSB_CALL libusb_pollfds_handle_timeouts(libusb_context *) { return 1; }

int LIBUSB_CALL libusb_get_next_timeout(libusb_context *, struct timeval *) { return 0; }

// The descriptor never changes, so there is nothing to notify.
void LIBUSB_CALL libusb_set_pollfd_notifiers(libusb_context *, libusb_pollfd_added_cb,
                                             libusb_pollfd_removed_cb, void *) {}

}  // extern "C"
