// The libusb-1.0 functions that libornis64 uses, answered from the simulated
// bus. Compiled against libusb's own header so every prototype matches.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "libusb_objects.h"
#include "no_destructor.h"
#include "state.h"
#include "transfers.h"
#include "usb_descriptors.h"

using vcam::state;

// The device model answers with its own error codes and the functions below return them to the
// program unchanged. The build fails here if a value ever differs from libusb's.
static_assert(LIBUSB_ERROR_IO == vcam::usb_error::kIo);
static_assert(LIBUSB_ERROR_INVALID_PARAM == vcam::usb_error::kInvalidParam);
static_assert(LIBUSB_ERROR_ACCESS == vcam::usb_error::kAccess);
static_assert(LIBUSB_ERROR_NO_DEVICE == vcam::usb_error::kNoDevice);
static_assert(LIBUSB_ERROR_NOT_FOUND == vcam::usb_error::kNotFound);
static_assert(LIBUSB_ERROR_BUSY == vcam::usb_error::kBusy);
static_assert(LIBUSB_ERROR_TIMEOUT == vcam::usb_error::kTimeout);
static_assert(LIBUSB_ERROR_OVERFLOW == vcam::usb_error::kOverflow);
static_assert(LIBUSB_ERROR_PIPE == vcam::usb_error::kPipe);
static_assert(LIBUSB_ERROR_NO_MEM == vcam::usb_error::kNoMem);
static_assert(LIBUSB_ERROR_NOT_SUPPORTED == vcam::usb_error::kNotSupported);

namespace {

constexpr uint8_t kBusNumber = 1;

uint8_t device_address(const libusb_device *dev) {
  return static_cast<uint8_t>(2 + dev->device->id());  // address 1 is the root hub
}

void trace_control(int id, uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                   const unsigned char *data, int result) {
  std::string bytes;
  if (data != nullptr) {
    // An IN transfer has as many bytes as the result says, an OUT transfer as many as were to be
    // sent. A failed IN has a negative result, so the loop prints nothing. Bytes 41 00 42 appear
    // as "A.B".
    int shown = (type & LIBUSB_ENDPOINT_IN) ? result : length;
    for (int i = 0; i < shown && i < 64; ++i)
      bytes += (data[i] >= 0x20 && data[i] < 0x7F) ? static_cast<char>(data[i]) : '.';
  }
  std::fprintf(stderr, "vcam: dev %d %02X %02X wValue=%04X wIndex=%04X wLength=%u -> %d \"%s\"\n", id, type,
               request, value, index, length, result, bytes.c_str());
}

}  // namespace

namespace vcam {

// NULL stands for one default context shared by all callers that pass it. It is built at the first
// such call, not by libusb_init, and libusb_exit(NULL) does not destroy it.
libusb_context *resolve_context(libusb_context *ctx) {
  static NoDestructor<libusb_context> default_context;
  return ctx != nullptr ? ctx : &*default_context;
}

int control_transfer(libusb_device_handle *h, uint8_t request_type, uint8_t bRequest, uint16_t wValue,
                     uint16_t wIndex, unsigned char *data, uint16_t wLength, unsigned timeout) {
  // A transfer without a data stage may pass a null buffer.
  if (h == nullptr || (wLength > 0 && data == nullptr)) return LIBUSB_ERROR_INVALID_PARAM;
  const bool in = (request_type & LIBUSB_ENDPOINT_IN) != 0;
  Setup setup{request_type, bRequest, wValue, wIndex, wLength};
  // The device sees a copy, so that it never touches the caller's buffer
  // beyond what the transfer delivers.
  std::vector<uint8_t> stage(data, data + wLength);
  // Standard requests (descriptors, status, features) are the USB device's
  // own; vendor requests go to the camera model.
  const bool standard =
      (request_type & LIBUSB_REQUEST_TYPE_VENDOR) == 0 && (request_type & LIBUSB_REQUEST_TYPE_CLASS) == 0;
  // Type 0x80 is a standard request; 0xC0 (vendor) and 0x21 (class) both go to Device::control.
  // That call gets the session, but answer_standard_request does not, so the connection is checked
  // here first.
  int r = !standard                          ? h->device->control(h->session, setup, stage, timeout)
          : h->device->connected(h->session) ? answer_standard_request(*h->device, setup, stage)
                                             : LIBUSB_ERROR_NO_DEVICE;
  // Only the r bytes received are copied, and the rest of the caller's buffer stays as it was.
  // This relies on r never exceeding wLength, the size stage was given.
  if (in && r > 0) std::memcpy(data, stage.data(), static_cast<size_t>(r));
  std::span<const uint8_t> logged;
  // An IN transfer logs what arrived, which is nothing after an error; an OUT transfer logs all it
  // was given, even if it failed.
  if (in && r > 0) logged = {stage.data(), static_cast<size_t>(r)};
  if (!in) logged = {stage.data(), stage.size()};
  state().log.add_control(h->device->id(), setup, logged, timeout, r);
  if (state().trace) trace_control(h->device->id(), request_type, bRequest, wValue, wIndex, wLength, data, r);
  return r;
}

}  // namespace vcam

extern "C" {

// With a null ctx only the count goes up. It is raised before the allocation and taken back if
// that fails, so a failed call leaves it unchanged.
int LIBUSB_CALL libusb_init(libusb_context **ctx) {
  state().contexts.fetch_add(1);
  if (ctx != nullptr) *ctx = new (std::nothrow) libusb_context;
  if (ctx != nullptr && *ctx == nullptr) {
    state().contexts.fetch_sub(1);
    return LIBUSB_ERROR_NO_MEM;
  }
  return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context *ctx) {
  state().contexts.fetch_sub(1);
  delete ctx;
}

// Each call makes new libusb_device objects, so two lists hold different pointers for the same
// device. Each entry carries one reference, owned by the caller. The extra array slot is for the
// terminating null; if an entry cannot be allocated, the list ends early and the count returned
// says so.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *ctx, libusb_device ***list) {
  if (list == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  auto devices = state().bus.plugged();
  auto *array = new (std::nothrow) libusb_device *[devices.size() + 1];
  if (array == nullptr) return LIBUSB_ERROR_NO_MEM;
  size_t n = 0;
  for (auto &d : devices) {
    auto *dev = new (std::nothrow) libusb_device;
    if (dev == nullptr) break;
    // Has to be read before d is moved from below.
    dev->session = d->session();
    dev->ctx = vcam::resolve_context(ctx);
    dev->device = std::move(d);
    state().device_refs.fetch_add(1);
    array[n++] = dev;
  }
  array[n] = nullptr;
  *list = array;
  return static_cast<ssize_t>(n);
}

// Two counts move together: refs decides when this object is deleted, device_refs is the total
// over all objects. A change to one without the other would upset the total.
libusb_device *LIBUSB_CALL libusb_ref_device(libusb_device *dev) {
  if (dev != nullptr) {
    dev->refs.fetch_add(1);
    state().device_refs.fetch_add(1);
  }
  return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device *dev) {
  if (dev == nullptr) return;
  state().device_refs.fetch_sub(1);
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  if (dev->refs.fetch_sub(1) == 1) delete dev;
}

// With unref_devices 0 only the array goes, and the caller still owes one libusb_unref_device for
// each entry. An opened device survives either way, as its handle holds a reference of its own.
void LIBUSB_CALL libusb_free_device_list(libusb_device **list, int unref_devices) {
  if (list == nullptr) return;
  if (unref_devices)
    for (libusb_device **p = list; *p != nullptr; ++p) libusb_unref_device(*p);
  delete[] list;
}

// Needs no open handle. Fields not assigned below, such as bDeviceSubClass and bDeviceProtocol,
// read as zero.
int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *dev, struct libusb_device_descriptor *desc) {
  if (dev == nullptr || desc == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  vcam::DeviceDescriptor d = dev->device->descriptor();
  *desc = {};
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  desc->bcdUSB = d.bcd_usb;
  desc->bDeviceClass = d.device_class;
  desc->bMaxPacketSize0 = d.max_packet_size0;
  desc->idVendor = d.vendor_id;
  desc->idProduct = d.product_id;
  desc->bcdDevice = d.bcd_device;
  desc->iManufacturer = d.i_manufacturer;
  desc->iProduct = d.i_product;
  desc->iSerialNumber = d.i_serial;
  desc->bNumConfigurations = d.num_configurations;
  return 0;
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device *) { return kBusNumber; }

uint8_t LIBUSB_CALL libusb_get_port_number(libusb_device *dev) {
  return dev == nullptr ? 0 : static_cast<uint8_t>(1 + dev->device->id());
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device *dev) {
  return dev == nullptr ? 0 : device_address(dev);
}

int LIBUSB_CALL libusb_open(libusb_device *dev, libusb_device_handle **handle) {
  if (dev == nullptr || handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  int r = dev->device->open(dev->session);
  if (r != 0) return r;
  auto *h = new (std::nothrow) libusb_device_handle;
  if (h == nullptr) {
    // The device already counts as opened, so that is undone; there is no handle yet to name as
    // the owner. *handle is written only on success.
    dev->device->close(dev->session, nullptr);
    return LIBUSB_ERROR_NO_MEM;
  }
  h->dev = libusb_ref_device(dev);
  h->device = dev->device;
  // Null when the device is not a Camera.
  h->camera = std::dynamic_pointer_cast<vcam::Camera>(dev->device);
  h->session = dev->session;
  h->ctx = dev->ctx;
  state().handle_opened(h);
  *handle = h;
  return 0;
}

// Transfers are closed first, while the handle is still whole. Dropping the reference may delete
// h->dev, but h->device is a shared pointer of its own, and h is deleted last because every step
// before reads it.
void LIBUSB_CALL libusb_close(libusb_device_handle *h) {
  if (h == nullptr) return;
  vcam::close_transfers(h);
  state().handle_closed(h);
  h->device->close(h->session, h);
  libusb_unref_device(h->dev);
  delete h;
}

libusb_device *LIBUSB_CALL libusb_get_device(libusb_device_handle *h) { return h ? h->dev : nullptr; }

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *h, int interface_number) {
  if (h == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  int r = h->device->claim(h->session, h, interface_number);
  if (r == 0) vcam::note_claim(h);
  return r;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle *h, int interface_number) {
  if (h == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // Noted before the device is asked and whatever it answers, whereas a claim is noted only once
  // it has succeeded.
  vcam::note_release(h);
  return h->device->release(h->session, h, interface_number);
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle *h, uint8_t desc_index,
                                                   unsigned char *data, int length) {
  if (h == nullptr || data == nullptr || length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  std::string text;
  int r = h->device->read_string(h->session, desc_index, text);
  if (r == 0) {
    // As libusb: non-ASCII characters become '?', the text is cut to fit
    // and NUL-terminated, and the result is the number of characters.
    size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
    // With length 5, "camera" is stored as "came" plus the NUL and the result is 4; with length 1
    // only the NUL is stored and the result is 0.
    for (size_t i = 0; i < n; ++i)
      data[i] = (static_cast<unsigned char>(text[i]) < 0x80) ? static_cast<unsigned char>(text[i]) : '?';
    data[n] = 0;
    r = static_cast<int>(n);
  }
  // On the wire this is one GET_DESCRIPTOR(STRING) request.
  const uint16_t value = static_cast<uint16_t>(LIBUSB_DT_STRING << 8 | desc_index);
  // This path does not pass through control_transfer, so it makes its own log entry. The entry
  // holds the converted text without its NUL, or no bytes after an error.
  std::span<const uint8_t> delivered(data, r > 0 ? static_cast<size_t>(r) : 0);
  const vcam::Setup setup{LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR, value, 0x0409, 255};
  state().log.add_control(h->device->id(), setup, delivered, 1000, r);
  return r;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle *h, uint8_t request_type, uint8_t bRequest,
                                        uint16_t wValue, uint16_t wIndex, unsigned char *data,
                                        uint16_t wLength, unsigned int timeout) {
  return vcam::control_transfer(h, request_type, bRequest, wValue, wIndex, data, wLength, timeout);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *h, unsigned char endpoint, unsigned char *data,
                                     int length, int *actual_length, unsigned int timeout) {
  // Cleared first so that it is defined even when the arguments are refused. Later it is set
  // whatever the result, because a transfer that ends in an error may have delivered part of its
  // data.
  if (actual_length != nullptr) *actual_length = 0;
  if (h == nullptr || length < 0 || (length > 0 && data == nullptr)) return LIBUSB_ERROR_INVALID_PARAM;
  int transferred = 0;
  int r = h->device->bulk(h->session, endpoint, {data, static_cast<size_t>(length)}, timeout, transferred);
  if (actual_length != nullptr) *actual_length = transferred;
  state().log.add_bulk(h->device->id(), endpoint, length, timeout, r, transferred);
  // Bulk transfers are traced from level 2 on, control transfers at any nonzero level.
  if (state().trace >= 2)
    std::fprintf(stderr, "vcam: [%d] dev %d bulk %02X length %d timeout %u -> %d, %d bytes\n",
                 static_cast<int>(gettid()), h->device->id(), endpoint, length, timeout, r, transferred);
  return r;
}

}  // extern "C"
