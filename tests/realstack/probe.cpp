// Lists the USB devices the guest's libusb sees, with their strings: the
// first look at the bus before the tests run.
#include <cstdio>

#include "usb_device_walk.h"

int main() {
  return walk_usb_devices([](libusb_device *dev, const libusb_device_descriptor &d) {
    char product[256] = "";
    libusb_device_handle *h = nullptr;
    if (d.iProduct != 0 && libusb_open(dev, &h) == 0) {
      libusb_get_string_descriptor_ascii(h, d.iProduct, reinterpret_cast<unsigned char *>(product),
                                         sizeof product);
      libusb_close(h);
    }
    std::printf("probe: bus %u device %u id %04x:%04x \"%s\"\n", libusb_get_bus_number(dev),
                libusb_get_device_address(dev), d.idVendor, d.idProduct, product);
  });
}
