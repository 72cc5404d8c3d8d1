// The virtual camera through the libusb API: what a host sees of the bus,
// the control requests, and the test API's faults and wire log.
#include <cstring>

#include "ornis64.h"
#include "vcam_fixture.h"

namespace {

// Puts cameras and foreign devices on a virtual bus, talks to them with ordinary libusb calls and
// compares the answers with what the vcam_ functions set up or report. A test usually opens a
// handle by serial number, sends vendor requests through the fixture's helpers, and then looks at
// the same state from behind with calls such as vcam_get_register. A camera number stays usable
// over unplug and plug, while a handle does not and has to be opened again. Injected faults stay
// in force until they are set back to 0, so their order matters.
TEST_F(VcamTest, ListsCamerasAmongForeignDevices) {
  vcam_add_foreign(0x1234, 0x5678);
  vcam_camera_config plain{};
  plain.manufacturer = "";  // no manufacturer string
  plain.serial = "A1";
  vcam_add_camera(&plain);
  vcam_add_foreign(LS_USB_VENDOR_ID, LS_USB_PRODUCT_ID + 1);
  const int second = vcam_add_camera(nullptr);
  const int third = vcam_add_camera(nullptr);
  // Leaves four of five devices on the bus: two foreign ones and two cameras. The unplugged one
  // must not be listed, though its number stays valid for vcam_plug below.
  vcam_unplug(third);

  libusb_device **list = nullptr;
  ASSERT_EQ(libusb_get_device_list(ctx_, &list), 4);
  // The list holds one reference for each device. The count must return to 0 once the handles are
  // closed and the list is freed with its unref flag set.
  EXPECT_EQ(vcam_device_references(), 4);
  struct Seen {
    uint16_t vendor, product, bcd;
    std::string manufacturer, serial;
  };
  std::vector<Seen> seen;
  for (int i = 0; i < 4; ++i) {
    libusb_device_descriptor d{};
    ASSERT_EQ(libusb_get_device_descriptor(list[i], &d), 0);
    libusb_device_handle *h = nullptr;
    ASSERT_EQ(libusb_open(list[i], &h), 0);
    seen.push_back(
        {d.idVendor, d.idProduct, d.bcdDevice, string_of(h, d.iManufacturer), string_of(h, d.iSerialNumber)});
    if (d.idProduct == LS_USB_PRODUCT_ID) {
      EXPECT_FALSE(string_of(h, d.iProduct).empty());
    }
    libusb_close(h);
  }
  EXPECT_EQ(list[4], nullptr);
  libusb_free_device_list(list, 1);
  EXPECT_EQ(vcam_device_references(), 0);

  EXPECT_EQ(seen[0].vendor, 0x1234);
  EXPECT_EQ(seen[1].vendor, LS_USB_VENDOR_ID);
  EXPECT_EQ(seen[1].product, LS_USB_PRODUCT_ID);
  EXPECT_EQ(seen[1].bcd, 0x0102);
  EXPECT_EQ(seen[1].manufacturer, "") << "string index 0";
  EXPECT_EQ(seen[1].serial, "A1");
  EXPECT_EQ(seen[2].product, LS_USB_PRODUCT_ID + 1);
  EXPECT_EQ(seen[3].product, LS_USB_PRODUCT_ID);
  EXPECT_FALSE(seen[3].manufacturer.empty());
  EXPECT_FALSE(seen[3].serial.empty());
  EXPECT_NE(seen[3].serial, seen[1].serial);
  // With the third camera back, two cameras with generated serials are present. Opening by the
  // serial seen in entry 3 must reach the second camera, which its handle count proves.
  vcam_plug(third);
  ASSERT_NE(open(seen[3].serial), nullptr);
  EXPECT_EQ(vcam_open_handles(second), 1);
}

// Cameras added without a configuration get their serials from the virtual bus. If two were equal,
// opening by serial could not tell the cameras apart.
TEST_F(VcamTest, GeneratedSerialsAreDistinct) {
  vcam_add_camera(nullptr);
  vcam_add_camera(nullptr);
  libusb_device **list = nullptr;
  ASSERT_EQ(libusb_get_device_list(ctx_, &list), 2);
  std::vector<std::string> serials;
  for (int i = 0; i < 2; ++i) {
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(list[i], &d);
    libusb_device_handle *h = nullptr;
    ASSERT_EQ(libusb_open(list[i], &h), 0);
    serials.push_back(string_of(h, d.iSerialNumber));
    libusb_close(h);
  }
  libusb_free_device_list(list, 1);
  EXPECT_NE(serials[0], serials[1]);
}

TEST_F(VcamTest, OpenClaimReleaseAndStringFaults) {
  const int cam = add_camera("F1");
  libusb_device **list = nullptr;
  ASSERT_EQ(libusb_get_device_list(ctx_, &list), 1);
  libusb_device *dev = list[0];
  libusb_device_handle *h = nullptr;

  // The same device pointer is tried before and after the fault is cleared, so a refused open must
  // leave the device usable.
  vcam_fail_open(cam, LIBUSB_ERROR_ACCESS);
  EXPECT_EQ(libusb_open(dev, &h), LIBUSB_ERROR_ACCESS);
  vcam_fail_open(cam, 0);
  ASSERT_EQ(libusb_open(dev, &h), 0);

  vcam_fail_strings(cam, LIBUSB_ERROR_PIPE);
  unsigned char text[64];
  EXPECT_EQ(libusb_get_string_descriptor_ascii(h, 3, text, sizeof text), LIBUSB_ERROR_PIPE);
  vcam_fail_strings(cam, 0);
  // A buffer of 2 holds one character and the NUL. "F1" is therefore cut to "F", and the result 1
  // does not count the terminator.
  EXPECT_EQ(libusb_get_string_descriptor_ascii(h, 3, text, 2), 1) << "cut to fit, NUL-terminated";
  EXPECT_STREQ(reinterpret_cast<char *>(text), "F");
  EXPECT_EQ(libusb_get_string_descriptor_ascii(h, 9, text, sizeof text), LIBUSB_ERROR_PIPE);

  vcam_fail_claim(cam, LIBUSB_ERROR_BUSY);
  EXPECT_EQ(libusb_claim_interface(h, 0), LIBUSB_ERROR_BUSY);
  vcam_fail_claim(cam, 0);
  EXPECT_EQ(libusb_claim_interface(h, 1), LIBUSB_ERROR_NOT_FOUND);
  ASSERT_EQ(libusb_claim_interface(h, 0), 0);
  EXPECT_EQ(vcam_interface_claimed(cam), 1);

  // A claim belongs to a handle, not to the device: the second handle can be opened but can
  // neither claim interface 0 nor release it. Closing it must leave the first handle's claim in
  // place, or the releases below would fail.
  libusb_device_handle *other = nullptr;
  ASSERT_EQ(libusb_open(dev, &other), 0);
  EXPECT_EQ(vcam_open_handles(cam), 2);
  EXPECT_EQ(libusb_claim_interface(other, 0), LIBUSB_ERROR_BUSY) << "held by the first handle";
  EXPECT_EQ(libusb_release_interface(other, 0), LIBUSB_ERROR_NOT_FOUND);
  libusb_close(other);

  // A failed release keeps the claim, so the same call succeeds once the fault is gone.
  vcam_fail_release(cam, LIBUSB_ERROR_IO);
  EXPECT_EQ(libusb_release_interface(h, 0), LIBUSB_ERROR_IO);
  vcam_fail_release(cam, 0);
  EXPECT_EQ(libusb_release_interface(h, 0), 0);
  EXPECT_EQ(vcam_interface_claimed(cam), 0);
  libusb_close(h);
  EXPECT_EQ(vcam_open_handles(cam), 0);
  libusb_free_device_list(list, 1);
}

TEST_F(VcamTest, RegisterProtocolOnTheWire) {
  const int cam = add_camera("P1", 0x1000, 2048);
  auto *h = open("P1");
  ASSERT_NE(h, nullptr);
  // Opening by serial makes requests of its own. Clearing the log here makes entry 0 the first
  // command's OUT transfer and entry 1 the read of its status.
  vcam_log_clear();

  // The helper sends the text and then reads register 255, so the string compared is the camera's
  // verdict on the command just sent.
  EXPECT_EQ(command(h, "s3:20000\r"), "g255:0;");
  EXPECT_EQ(reply(h, 3), "g3:20000;");
  EXPECT_EQ(command(h, "s3:1000\r"), "g255:6;") << "below the ILX554B's limit";
  EXPECT_EQ(command(h, "s254:4100\r"), "g255:2;");
  EXPECT_EQ(command(h, "q\r"), "g255:1;");
  EXPECT_EQ(command(h, "s1:x\r"), "g255:4;");
  EXPECT_EQ(reply(h, 7), "?7:3;");
  EXPECT_EQ(reply(h, 0), "g0:" + std::to_string(vcam_get_register(cam, 0)) + ";");
  // 2048 pixels of two bytes give 4096. Register 254 reads the same only because the sensor type
  // 0x1000 is also 4096 in decimal.
  EXPECT_EQ(reply(h, 253), "g253:4096;");
  EXPECT_EQ(reply(h, 254), "g254:4096;");
  EXPECT_EQ(vcam_get_register(cam, 3), 20000u);
  vcam_set_register(cam, 252, 77);
  EXPECT_EQ(reply(h, 252), "g252:77;");

  const auto entries = log();
  ASSERT_GE(entries.size(), 2u);
  const vcam_log_entry &out = entries[0];
  EXPECT_EQ(out.kind, VCAM_LOG_CONTROL);
  EXPECT_EQ(out.device, cam);
  EXPECT_EQ(out.bm_request_type, 0x40);
  EXPECT_EQ(out.b_request, 0x20);
  // "s3:20000" and its carriage return make 9 bytes; no terminating NUL goes over the wire.
  EXPECT_EQ(out.w_length, 9);
  EXPECT_EQ(out.result, 9);
  EXPECT_EQ(out.timeout, kTimeout);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data), out.data_length), "s3:20000\r");
  const vcam_log_entry &in = entries[1];
  EXPECT_EQ(in.bm_request_type, 0xC0);
  // The high byte is 8 and the low byte the register number, here 0x08FF. The host asks for 64
  // bytes and accepts the 7 of "g255:0;" as a short reply.
  EXPECT_EQ(in.w_value, 8 << 8 | 255);
  EXPECT_EQ(in.w_length, 64);
  EXPECT_EQ(in.result, 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(in.data), in.data_length), "g255:0;");
}

// Forced replies are matched by request type and request number, and those with the same pair come
// out in the order they were queued. The 0x44 record queued between two 0x20 replies therefore
// waits for its own request.
TEST_F(VcamTest, ForcedRepliesAnswerInOrderWithoutReachingTheCamera) {
  const int cam = add_camera("R1");
  auto *h = open("R1");
  ASSERT_NE(h, nullptr);
  vcam_force_text_reply(cam, "g1:2;junk");
  const uint8_t record[3] = {8, 0xA5, 0xA5};
  vcam_force_reply(cam, 0xC0, 0x44, record, 3);
  vcam_force_reply(cam, 0xC0, 0x20, nullptr, LIBUSB_ERROR_TIMEOUT);
  // Pretends that only 2 of the 5 command bytes were taken. The helper reports the short count as
  // "<out 2>".
  vcam_force_reply(cam, 0x40, 0x20, nullptr, 2);

  EXPECT_EQ(reply(h, 3), "g1:2;junk");
  EXPECT_EQ(reply(h, 3), "<in -7>");
  EXPECT_EQ(reply(h, 3), "g3:10000;") << "the queue is used up";
  int result = 0;
  EXPECT_EQ(vendor_in(h, 0x44, 0, 7, &result), std::vector<uint8_t>(record, record + 3));
  EXPECT_EQ(result, 3);
  EXPECT_EQ(command(h, "s1:0\r"), "<out 2>");
  EXPECT_EQ(vcam_get_register(cam, 1), 2u) << "a forced transfer does not reach MCU2";
}

TEST_F(VcamTest, SensorRecord) {
  const int cam = add_camera("S1", 0x1004, 3648);
  auto *h = open("S1");
  ASSERT_NE(h, nullptr);
  // The bytes are 8, the mark 0xA5A5, then sensor type and pixel count, low byte first: 0x1004
  // becomes 04 10, and 3648 = 0x0E40 becomes 40 0E.
  EXPECT_EQ(vendor_in(h, 0x44, 0, 7), (std::vector<uint8_t>{8, 0xA5, 0xA5, 0x04, 0x10, 0x40, 0x0E}));
  vcam_set_sensor_record(cam, 7, 0xA5A5, 0x1004, 3648);
  EXPECT_EQ(vendor_in(h, 0x44, 0, 7)[0], 7) << "head missing";
  vcam_set_sensor_record(cam, 8, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(vendor_in(h, 0x44, 0, 7), (std::vector<uint8_t>{8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
      << "empty memory";
  // Overwriting the record leaves the packet size alone: it is still 2 * 3648 bytes.
  EXPECT_EQ(reply(h, 253), "g253:7296;");
}

TEST_F(VcamTest, AdcRegistersAndThreeChannelWords) {
  const int cam = add_camera("D1", 0x1000);
  auto *h = open("D1");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vendor_in(h, 0x40, 0x0000, 2), (std::vector<uint8_t>{0xD8, 0x00})) << "sensor default";
  EXPECT_EQ(vendor_in(h, 0x40, 0x5000, 2), (std::vector<uint8_t>{0x72, 0x01}));
  // The word carries the register number in bits 12 to 14 and nine data bits below: 0x21FF puts
  // 0x1FF into register 2, which reads back low byte first as FF 01.
  EXPECT_EQ(vendor_out(h, 0x40, 0x21FF), 0);
  EXPECT_EQ(vendor_in(h, 0x40, 0x2000, 2), (std::vector<uint8_t>{0xFF, 0x01}));
  // Request 0x45 writes three 16-bit words, low byte first, into registers 2, 3 and 4. The data
  // stage must be exactly 6 bytes.
  EXPECT_EQ(vendor_out(h, 0x45, 0, {0x34, 0x12, 2, 0, 3, 0}), 6);
  EXPECT_EQ(vcam_get_adc_register(cam, 2), 0x34);  // 9 bits of 0x1234
  EXPECT_EQ(vcam_get_adc_register(cam, 3), 2);
  EXPECT_EQ(vcam_get_adc_register(cam, 4), 3);
  EXPECT_EQ(vendor_out(h, 0x46, 0, {5, 1, 5, 1, 5, 1}), 6);
  EXPECT_EQ(vendor_in(h, 0x40, 0x7000, 2), (std::vector<uint8_t>{0x05, 0x01}));
  EXPECT_EQ(vendor_out(h, 0x46, 0, {5, 1, 5, 1}), LIBUSB_ERROR_PIPE) << "wrong data stage";
}

TEST_F(VcamTest, I2cBridge) {
  const int cam = add_camera("I1");
  auto *h = open("I1");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vendor_in(h, 0x11, 0, 1), std::vector<uint8_t>{0}) << "idle before any exchange";
  // The first byte, 0x20, is the memory address and the other three are stored from there on. The
  // result 4 counts the address byte too.
  EXPECT_EQ(vendor_out(h, 0x10, 0x50, {0x20, 'a', 'b', 'c'}), 4);
  EXPECT_EQ(vendor_in(h, 0x11, 0, 1), std::vector<uint8_t>{8});
  // The peek function takes the 8-bit form of the bus address: 0x50 shifted left by one is 0xA0.
  EXPECT_EQ(vcam_i2c_peek(cam, 0xA0, 0x21), 'b');
  EXPECT_EQ(vendor_out(h, 0xF0, 0x50, {0x20}), 1) << "the flash request reaches the same bus";
  EXPECT_EQ(vendor_in(h, 0xF0, 0x50, 3), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(vendor_out(h, 0xF0, 0x50), 0) << "an address probe";
  EXPECT_EQ(vendor_in(h, 0x11, 0, 1), std::vector<uint8_t>{8});

  // The USB transfer succeeds although nothing answers at 0x33 and the data are just 0xFF. Only
  // the status request, read afterwards, tells this from real data.
  EXPECT_EQ(vendor_in(h, 0x10, 0x33, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(vendor_in(h, 0x11, 0, 1), std::vector<uint8_t>{7}) << "no device answers 0x66";
  EXPECT_EQ(vcam_i2c_peek(cam, 0x66, 0), -1);

  vcam_set_temperature(cam, 25.0);
  // Selects the thermometer's register 0 before the read. The value is in 1/256 degree, high byte
  // first, so 25.0 becomes 25, 0.
  EXPECT_EQ(vendor_out(h, 0x10, 0x48, {0}), 1);
  EXPECT_EQ(vendor_in(h, 0x10, 0x48, 2), (std::vector<uint8_t>{25, 0}));

  EXPECT_EQ(vendor_out(h, 0x12, 1), 0);
  EXPECT_EQ(vendor_in(h, 0x13, 0, 1), std::vector<uint8_t>{1});
  int result = 0;
  vendor_in(h, 0x10, 0x50, 65, &result);
  EXPECT_EQ(result, LIBUSB_ERROR_PIPE) << "more than 64 bytes";
}

// Three different integration times tell the outcomes apart: 50000 was saved, 60000 was set after
// the save and must be lost, and 10000 is the default.
TEST_F(VcamTest, SavedSettingsSurviveAPowerCycle) {
  const int cam = add_camera("T1", 0x1000);
  auto *h = open("T1");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(command(h, "s1:1\r"), "g255:0;");
  ASSERT_EQ(command(h, "s3:50000\r"), "g255:0;");
  ASSERT_EQ(vendor_out(h, 0x40, 0x2000 | 40), 0);
  // Request 0x41 stores the MCU2 settings and the ADC registers together; 0x42 further down
  // restores the defaults.
  ASSERT_EQ(vendor_out(h, 0x41, 0), 0);
  ASSERT_EQ(command(h, "s3:60000\r"), "g255:0;");  // not saved
  ASSERT_EQ(vcam_get_register(cam, 3), 60000u);

  vcam_unplug(cam);
  EXPECT_EQ(reply(h, 3), "<in -4>");
  vcam_plug(cam);
  EXPECT_EQ(reply(h, 3), "<in -4>") << "a handle does not survive the power cycle";
  close(h);
  h = open("T1");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reply(h, 1), "g1:1;");
  EXPECT_EQ(reply(h, 3), "g3:50000;");
  EXPECT_EQ(vcam_get_adc_register(cam, 2), 40);
  EXPECT_EQ(reply(h, 2), "g2:0;") << "acquisition is never saved";

  ASSERT_EQ(vendor_out(h, 0x42, 0), 0);
  EXPECT_EQ(reply(h, 1), "g1:2;");
  EXPECT_EQ(reply(h, 3), "g3:10000;");
  EXPECT_EQ(vcam_get_adc_register(cam, 2), 31);
  // A second power cycle is needed here: the live registers already hold defaults, and only a
  // restart shows whether 50000 is still stored.
  vcam_unplug(cam);
  vcam_plug(cam);
  EXPECT_EQ(vcam_get_register(cam, 3), 10000u) << "reset also clears the store";
}

TEST_F(VcamTest, PowerPinsFifoAndEndpointStatus) {
  const int cam = add_camera("W1");
  auto *h = open("W1");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vendor_in(h, 0x33, 0, 1), std::vector<uint8_t>{0x01});
  EXPECT_EQ(vendor_out(h, 0x31, 0), 0);  // sensor supply off
  EXPECT_EQ(vendor_in(h, 0x33, 0, 1), std::vector<uint8_t>{0x00});
  EXPECT_NE(vendor_in(h, 0x44, 0, 7)[0], 8) << "an unpowered head does not answer";
  EXPECT_EQ(vendor_out(h, 0x31, 1), 0);
  EXPECT_EQ(vendor_out(h, 0x30, 1), 0);  // MCU2 write protect
  // Loader step 0 is refused with -7, in 6 bytes although 64 were asked for.
  EXPECT_EQ(vendor_in(h, 0xF1, 0x00, 64), std::vector<uint8_t>({'?', '0', ':', '-', '7', ';'}));
  EXPECT_EQ(vendor_in(h, 0x51, 0, 1), std::vector<uint8_t>{0x01}) << "FIFO empty";
  EXPECT_EQ(vendor_out(h, 0x50, 0), 0);
  // An unknown request returns no data, and the handle stays open after it.
  EXPECT_EQ(vendor_in(h, 0x99, 0, 1).size(), 0u);
  EXPECT_EQ(vcam_open_handles(cam), 1);
}

TEST_F(VcamTest, ErrorTextsComeFromLibusb) {
  EXPECT_STREQ(libusb_strerror(LIBUSB_ERROR_TIMEOUT), "Operation timed out");
  EXPECT_STREQ(libusb_error_name(LIBUSB_ERROR_PIPE), "LIBUSB_ERROR_PIPE");
}

}  // namespace
