/* A program that loads libusb itself, as ctypes-based USB packages do:
 * dlopen("libusb-1.0.so.0") and dlsym on that handle, no link to libusb.
 * Prints the devices it finds and libusb's text for LIBUSB_ERROR_NO_DEVICE. */
#include <dlfcn.h>
#include <libusb.h>
#include <stdio.h>

int main(void) {
  void *lib = dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    printf("dlopen: %s\n", dlerror());
    return 1;
  }
  int (*init)(libusb_context **) = (int (*)(libusb_context **))dlsym(lib, "libusb_init");
  ssize_t (*list)(libusb_context *, libusb_device ***) =
      (ssize_t(*)(libusb_context *, libusb_device ***))dlsym(lib, "libusb_get_device_list");
  int (*descriptor)(libusb_device *, struct libusb_device_descriptor *) =
      (int (*)(libusb_device *, struct libusb_device_descriptor *))dlsym(lib, "libusb_get_device_descriptor");
  void (*free_list)(libusb_device **, int) =
      (void (*)(libusb_device **, int))dlsym(lib, "libusb_free_device_list");
  void (*exit_)(libusb_context *) = (void (*)(libusb_context *))dlsym(lib, "libusb_exit");
  const char *(*strerror_)(int) = (const char *(*)(int))dlsym(lib, "libusb_strerror");
  if (!init || !list || !descriptor || !free_list || !exit_ || !strerror_) {
    printf("dlsym failed\n");
    return 1;
  }
  libusb_context *ctx = NULL;
  if (init(&ctx) != 0) return 1;
  libusb_device **devices = NULL;
  ssize_t n = list(ctx, &devices);
  for (ssize_t i = 0; i < n; ++i) {
    struct libusb_device_descriptor d;
    if (descriptor(devices[i], &d) == 0) printf("%04x:%04x\n", d.idVendor, d.idProduct);
  }
  if (n >= 0) free_list(devices, 1);
  exit_(ctx);
  printf("%s\n", strerror_(LIBUSB_ERROR_NO_DEVICE));
  return 0;
}
