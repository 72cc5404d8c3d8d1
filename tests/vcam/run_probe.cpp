// A plain libusb program, linked with the real libusb only, for the vcam-run
// tests: prints what it finds on the bus and streams one frame per camera.
#include <cstdio>
#include <string>

#include "usb_device_walk.h"

namespace {

// Opens each device the walk hands over and prints one line for it, with the error code if opening
// fails. Devices with product number 0x0001 are also asked for serial, sensor type and packet
// size, then started and read once.
std::string reply(libusb_device_handle *h, int reg) {
  unsigned char text[64];
  int r = libusb_control_transfer(h, 0xC0, 0x20, static_cast<uint16_t>(8 << 8 | reg), 0, text, 64, 1000);
  return r < 0 ? "error" : std::string(reinterpret_cast<char *>(text), static_cast<size_t>(r));
}

void probe(libusb_device_handle *h, const libusb_device_descriptor &d) {
  unsigned char serial[256] = "";
  if (d.iSerialNumber != 0) libusb_get_string_descriptor_ascii(h, d.iSerialNumber, serial, sizeof serial);
  std::printf(" serial %s sensor %s packet %s", serial, reply(h, 254).c_str(), reply(h, 253).c_str());
  // Without the claim there is no streaming; the line simply ends early.
  if (libusb_claim_interface(h, 0) != 0) return;
  unsigned char start[] = "s2:1\r";
  // Sends 5 bytes, leaving out the string's NUL.
  libusb_control_transfer(h, 0x40, 0x20, 0, 0, start, 5, 1000);
  // Static, to keep 64 KB off the stack.
  static unsigned char frame[65536];
  int got = 0;
  int r = libusb_bulk_transfer(h, 0x86, frame, sizeof frame, &got, 2000);
  std::printf(" frame %d %d", r, got);
  libusb_release_interface(h, 0);
}

}  // namespace

int main() {
  return walk_usb_devices([](libusb_device *dev, const libusb_device_descriptor &d) {
    std::printf("%04x:%04x", d.idVendor, d.idProduct);
    libusb_device_handle *h = nullptr;
    int r = libusb_open(dev, &h);
    if (r != 0) {
      std::printf(" open %d", r);
    } else {
      if (d.idProduct == 0x0001) probe(h, d);
      libusb_close(h);
    }
    std::printf("\n");
  });
}
