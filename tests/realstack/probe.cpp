// Lists the USB devices the guest's libusb sees, with their strings: the
// first look at the bus before the tests run.
#include <libusb.h>

#include <cstdio>

int main() {
  libusb_context *ctx = nullptr;
  if (libusb_init(&ctx) != 0) return 1;
  libusb_device **list = nullptr;
  ssize_t n = libusb_get_device_list(ctx, &list);
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
    char product[256] = "";
    libusb_device_handle *h = nullptr;
    if (d.iProduct != 0 && libusb_open(list[i], &h) == 0) {
      libusb_get_string_descriptor_ascii(h, d.iProduct, reinterpret_cast<unsigned char *>(product),
                                         sizeof product);
      libusb_close(h);
    }
    std::printf("probe: bus %u device %u id %04x:%04x \"%s\"\n", libusb_get_bus_number(list[i]),
                libusb_get_device_address(list[i]), d.idVendor, d.idProduct, product);
  }
  libusb_free_device_list(list, 1);
  libusb_exit(ctx);
  return 0;
}
