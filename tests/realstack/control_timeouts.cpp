/*
 * Defines libusb_control_transfer in the program itself, so its calls land here first: the wrapper
 * notes the timeout of each vendor request in a mutex-guarded list, then hands the call on to the
 * library's own function. Readers index that list from the last clear.
 */
#include "control_timeouts.h"

#include <dlfcn.h>
#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace realstack {
namespace {

std::mutex g_mutex;
std::vector<unsigned> g_timeouts;

using ControlTransfer = int (*)(libusb_device_handle *, uint8_t, uint8_t, uint16_t, uint16_t, unsigned char *,
                                uint16_t, unsigned int);

ControlTransfer real_control_transfer() {
  // RTLD_NEXT searches only the objects loaded after this one; a lookup that found the wrapper
  // below would recurse without end.
  static ControlTransfer real =
      reinterpret_cast<ControlTransfer>(dlsym(RTLD_NEXT, "libusb_control_transfer"));
  if (real == nullptr) {
    std::fprintf(stderr, "control_timeouts: libusb_control_transfer not found\n");
    std::abort();
  }
  return real;
}

}  // namespace

void clear_control_timeouts() {
  std::lock_guard lock(g_mutex);
  g_timeouts.clear();
}

unsigned control_timeout(size_t i) {
  std::lock_guard lock(g_mutex);
  return i < g_timeouts.size() ? g_timeouts[i] : 0;
}

}  // namespace realstack

extern "C" int libusb_control_transfer(libusb_device_handle *handle, uint8_t request_type, uint8_t request,
                                       uint16_t value, uint16_t index, unsigned char *data, uint16_t length,
                                       unsigned int timeout) {
  // 0x60 keeps the type bits: 0xC0 gives 0x40, vendor, while a standard 0x80 gives 0 and goes
  // unrecorded.
  if ((request_type & 0x60) == LIBUSB_REQUEST_TYPE_VENDOR) {
    std::lock_guard lock(realstack::g_mutex);
    realstack::g_timeouts.push_back(timeout);
  }
  return realstack::real_control_transfer()(handle, request_type, request, value, index, data, length,
                                            timeout);
}
