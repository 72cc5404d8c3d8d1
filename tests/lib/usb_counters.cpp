/*
 * Keeps running totals of libusb device references and open handles by wrapping the calls that
 * change them. Each wrapper adjusts a counter and passes the call on to the next definition of the
 * same function, whose result it returns unchanged. The totals are atomic because calls may come
 * from several threads.
 */
#include "usb_counters.h"

#include <dlfcn.h>
#include <libusb.h>

#include <atomic>

namespace usbcount {
namespace {

std::atomic<int> g_refs{0};
std::atomic<int> g_handles{0};

// The next definition in lookup order: the virtual camera's.
template <typename F>
F next(const char *name) {
  // RTLD_NEXT searches the objects after this one, so the wrapper does not find itself.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

int device_refs() { return g_refs.load(); }
int open_handles() { return g_handles.load(); }

}  // namespace usbcount

using usbcount::g_handles;
using usbcount::g_refs;
using usbcount::next;

extern "C" {

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *ctx, libusb_device ***list) {
  static auto real =
      next<ssize_t(LIBUSB_CALL *)(libusb_context *, libusb_device ***)>("libusb_get_device_list");
  const ssize_t count = real(ctx, list);
  // Each listed device carries one reference, so a list of 3 adds 3. A negative count is an error
  // code and adds nothing.
  if (count > 0) g_refs += static_cast<int>(count);
  return count;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **list, int unref_devices) {
  static auto real = next<void(LIBUSB_CALL *)(libusb_device **, int)>("libusb_free_device_list");
  // The walk to the closing null entry must come before the real call, which frees the list.
  // Without unref_devices the caller keeps the references, so they stay counted.
  if (list != nullptr && unref_devices)
    for (libusb_device **d = list; *d != nullptr; ++d) --g_refs;
  real(list, unref_devices);
}

libusb_device *LIBUSB_CALL libusb_ref_device(libusb_device *dev) {
  static auto real = next<libusb_device *(LIBUSB_CALL *)(libusb_device *)>("libusb_ref_device");
  ++g_refs;
  return real(dev);
}

void LIBUSB_CALL libusb_unref_device(libusb_device *dev) {
  static auto real = next<void(LIBUSB_CALL *)(libusb_device *)>("libusb_unref_device");
  if (dev != nullptr) --g_refs;
  real(dev);
}

int LIBUSB_CALL libusb_open(libusb_device *dev, libusb_device_handle **handle) {
  static auto real = next<int(LIBUSB_CALL *)(libusb_device *, libusb_device_handle **)>("libusb_open");
  const int result = real(dev, handle);
  // A failed open yields no handle to close, so only success counts.
  if (result == 0) ++g_handles;
  return result;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *handle) {
  static auto real = next<void(LIBUSB_CALL *)(libusb_device_handle *)>("libusb_close");
  if (handle != nullptr) --g_handles;
  real(handle);
}

}  // extern "C"
