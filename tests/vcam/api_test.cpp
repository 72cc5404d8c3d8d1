// The rest of libusb's API on the virtual camera: parsed descriptors,
// strings in every form, opening by ids, polling, and the functions that
// have no meaning on a simulated bus.
#include <poll.h>

#include "vcam_fixture.h"

namespace {

// Every test finds two devices on the bus, a foreign one and the camera. The device list is held
// for the whole test, so that camera_ stays valid until TearDown gives the list back.
class ApiTest : public VcamTest {
 protected:
  void SetUp() override {
    VcamTest::SetUp();
    // Added before the camera, which therefore comes second in the device list.
    vcam_add_foreign(0x1234, 0x5678);
    cam_ = add_camera("API-1");
    // The count must be right before list_[1] is read; a failure here ends SetUp and the test body
    // is not run.
    ASSERT_EQ(libusb_get_device_list(ctx_, &list_), 2);
    camera_ = list_[1];
  }
  void TearDown() override {
    // The 1 also drops the list's reference to each device, so camera_ must not be used after
    // this.
    libusb_free_device_list(list_, 1);
    VcamTest::TearDown();
  }

  int cam_ = -1;
  libusb_device **list_ = nullptr;
  libusb_device *camera_ = nullptr;
};

TEST_F(ApiTest, ConfigurationDescriptorDescribesInterfaceAndBulkEndpoint) {
  libusb_config_descriptor *c = nullptr;
  ASSERT_EQ(libusb_get_config_descriptor(camera_, 0, &c), 0);
  EXPECT_EQ(c->bConfigurationValue, 1);
  // The total covers the whole set of descriptors: 9 bytes of configuration, 9 of interface and 7
  // of endpoint make 25.
  EXPECT_EQ(c->wTotalLength, 25);
  ASSERT_EQ(c->bNumInterfaces, 1);
  ASSERT_EQ(c->interface[0].num_altsetting, 1);
  const libusb_interface_descriptor &alt = c->interface[0].altsetting[0];
  EXPECT_EQ(alt.bInterfaceNumber, 0);
  EXPECT_EQ(alt.bInterfaceClass, LIBUSB_CLASS_VENDOR_SPEC);
  ASSERT_EQ(alt.bNumEndpoints, 1);
  // Bit 7 marks an IN endpoint and the low bits give its number, so this is endpoint 6, device to
  // host.
  EXPECT_EQ(alt.endpoint[0].bEndpointAddress, 0x86);
  // Only the low two bits hold the transfer type.
  EXPECT_EQ(alt.endpoint[0].bmAttributes & 3, LIBUSB_ENDPOINT_TRANSFER_TYPE_BULK);
  EXPECT_EQ(alt.endpoint[0].wMaxPacketSize, 512);
  libusb_ss_endpoint_companion_descriptor *companion = nullptr;
  EXPECT_EQ(libusb_get_ss_endpoint_companion_descriptor(ctx_, &alt.endpoint[0], &companion),
            LIBUSB_ERROR_NOT_FOUND)
      << "a USB 2.0 endpoint has no companion";
  // alt points into this configuration and must not be used from here on; c is filled anew below.
  libusb_free_config_descriptor(c);

  ASSERT_EQ(libusb_get_active_config_descriptor(camera_, &c), 0);
  libusb_free_config_descriptor(c);
  ASSERT_EQ(libusb_get_config_descriptor_by_value(camera_, 1, &c), 0);
  libusb_free_config_descriptor(c);
  // The index counts from 0, while the lookup by value uses bConfigurationValue, which is 1 here.
  // Index 1 and value 2 therefore both lie just past the only configuration.
  EXPECT_EQ(libusb_get_config_descriptor(camera_, 1, &c), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(libusb_get_config_descriptor_by_value(camera_, 2, &c), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(libusb_get_max_iso_packet_size(camera_, 0x86), 512);
  EXPECT_EQ(libusb_get_max_iso_packet_size(camera_, 0x81), LIBUSB_ERROR_NOT_FOUND);
}

TEST_F(ApiTest, DescriptorsAndStringsOverControlTransfers) {
  libusb_device_handle *h = libusb_open_device_with_vid_pid(ctx_, 0x1209, 0x0001);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(libusb_open_device_with_vid_pid(ctx_, 0x1209, 0x7777), nullptr);

  libusb_device_descriptor d{};
  ASSERT_EQ(libusb_get_device_descriptor(camera_, &d), 0);
  unsigned char raw[18] = {};
  ASSERT_EQ(libusb_get_descriptor(h, LIBUSB_DT_DEVICE, 0, raw, sizeof raw), 18);
  // The vendor id is sent low byte first: 0x09 and 0x12 give 0x1209.
  EXPECT_EQ(raw[8] | raw[9] << 8, 0x1209);
  EXPECT_EQ(raw[17], d.bNumConfigurations);

  // The UTF-16 form, the language table and the ASCII form agree.
  unsigned char languages[4] = {};
  // String 0 is the language table: a length byte, a type byte, then 16-bit language ids. Four
  // bytes mean exactly one language.
  ASSERT_EQ(libusb_get_string_descriptor(h, 0, 0, languages, sizeof languages), 4);
  EXPECT_EQ(languages[2] | languages[3] << 8, 0x0409);
  unsigned char wide[64] = {};
  const int n = libusb_get_string_descriptor(h, d.iSerialNumber, 0x0409, wide, sizeof wide);
  // Two header bytes, then two bytes for each of the five characters of "API-1", 12 in all.
  ASSERT_EQ(n, 2 + 2 * 5);
  std::string serial;
  // Keeps the low byte of each UTF-16 unit, which is enough because the serial is plain ASCII.
  for (int i = 2; i < n; i += 2) serial += static_cast<char>(wide[i]);
  EXPECT_EQ(serial, "API-1");
  EXPECT_EQ(string_of(h, d.iSerialNumber), "API-1");

  libusb_bos_descriptor *bos = nullptr;
  EXPECT_EQ(libusb_get_bos_descriptor(h, &bos), LIBUSB_ERROR_PIPE) << "a USB 2.0 device has no BOS";
  // Preset to ones, so that a transfer that writes nothing fails the check for zero.
  uint8_t status[2] = {0xFF, 0xFF};
  EXPECT_EQ(libusb_control_transfer(h, 0x80, LIBUSB_REQUEST_GET_STATUS, 0, 0, status, 2, 100), 2);
  EXPECT_EQ(status[0] | status[1], 0);
  libusb_close(h);
}

TEST_F(ApiTest, CapabilityParsersReadWhatADeviceSends) {
  // A USB 2.0 extension (LPM), a SuperSpeed capability and a container id.
  alignas(8) uint8_t ext[] = {7, LIBUSB_DT_DEVICE_CAPABILITY, LIBUSB_BT_USB_2_0_EXTENSION, 0x02, 0, 0, 0};
  // Multi-byte values are low byte first: 0x0E, 0 is the speed mask 0x000E, and the last two
  // bytes, 0xFF and 0x07, give the exit latency 0x07FF.
  alignas(8) uint8_t ss[] = {
      10, LIBUSB_DT_DEVICE_CAPABILITY, LIBUSB_BT_SS_USB_DEVICE_CAPABILITY, 0, 0x0E, 0, 1, 10, 0xFF, 0x07};
  // The id starts at byte 4, after the header and a reserved byte; the bytes not listed are zero.
  alignas(8) uint8_t id[20] = {20, LIBUSB_DT_DEVICE_CAPABILITY, LIBUSB_BT_CONTAINER_ID, 0, 0xAB};
  // The parsers take the generic capability type, so the raw bytes are cast to it; this is why the
  // arrays are aligned.
  auto cap = [](uint8_t *p) { return reinterpret_cast<libusb_bos_dev_capability_descriptor *>(p); };

  libusb_usb_2_0_extension_descriptor *e = nullptr;
  ASSERT_EQ(libusb_get_usb_2_0_extension_descriptor(ctx_, cap(ext), &e), 0);
  EXPECT_EQ(e->bmAttributes, 2u);
  libusb_free_usb_2_0_extension_descriptor(e);
  libusb_ss_usb_device_capability_descriptor *s = nullptr;
  ASSERT_EQ(libusb_get_ss_usb_device_capability_descriptor(ctx_, cap(ss), &s), 0);
  EXPECT_EQ(s->wSpeedSupported, 0x0E);
  EXPECT_EQ(s->bU2DevExitLat, 0x07FF);
  libusb_free_ss_usb_device_capability_descriptor(s);
  libusb_container_id_descriptor *c = nullptr;
  ASSERT_EQ(libusb_get_container_id_descriptor(ctx_, cap(id), &c), 0);
  EXPECT_EQ(c->ContainerID[0], 0xAB);
  libusb_free_container_id_descriptor(c);
  EXPECT_EQ(libusb_get_container_id_descriptor(ctx_, cap(ext), &c), LIBUSB_ERROR_IO) << "wrong type";
}

TEST_F(ApiTest, FunctionsWithoutMeaningHereAreNotSupported) {
  libusb_device_handle *h = open("API-1");
  ASSERT_NE(h, nullptr);
  unsigned char ep = 0x86;
  libusb_device_handle *wrapped = nullptr;
  EXPECT_EQ(libusb_alloc_streams(h, 2, &ep, 1), LIBUSB_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(libusb_free_streams(h, &ep, 1), LIBUSB_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(libusb_dev_mem_alloc(h, 4096), nullptr);
  EXPECT_EQ(libusb_wrap_sys_device(ctx_, 3, &wrapped), LIBUSB_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(libusb_set_option(ctx_, LIBUSB_OPTION_USE_USBDK), LIBUSB_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(libusb_set_option(ctx_, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_WARNING), 0);
  EXPECT_EQ(libusb_set_interface_alt_setting(h, 0, 0), 0);
  // The configuration has a single alternate setting, number 0, so 1 does not exist.
  EXPECT_EQ(libusb_set_interface_alt_setting(h, 0, 1), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG), 1);
  EXPECT_EQ(libusb_get_parent(camera_), nullptr);
  EXPECT_STREQ(libusb_error_name(LIBUSB_ERROR_PIPE), "LIBUSB_ERROR_PIPE");
  // Holds as soon as either number is set, as in 1.0, and so does not tie the test to one version.
  EXPECT_NE(libusb_get_version()->major + libusb_get_version()->minor, 0);
}

TEST_F(ApiTest, PollDescriptorIsReadableWhileACompletionWaits) {
  const libusb_pollfd **fds = libusb_get_pollfds(ctx_);
  ASSERT_NE(fds, nullptr);
  ASSERT_NE(fds[0], nullptr);
  EXPECT_EQ(fds[1], nullptr);
  // The descriptor and its events are copied out before the list is freed; every poll below uses
  // this copy.
  pollfd p{fds[0]->fd, fds[0]->events, 0};
  libusb_free_pollfds(fds);
  // 1 tells the caller that it need not watch libusb's timeouts itself.
  EXPECT_EQ(libusb_pollfds_handle_timeouts(ctx_), 1);
  EXPECT_EQ(poll(&p, 1, 0), 0) << "nothing waits";

  libusb_device_handle *h = open("API-1");
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> buffer(LIBUSB_CONTROL_SETUP_SIZE + 64);
  libusb_fill_control_setup(buffer.data(), 0xC0, 0x20, 8 << 8 | 2, 0, 64);
  libusb_transfer *t = libusb_alloc_transfer(0);
  // Static because a lambda without captures is needed as a C callback and can reach no local
  // variable. It is reset below since it would keep its value if the test were repeated.
  static int calls;
  calls = 0;
  libusb_fill_control_transfer(
      t, h, buffer.data(), [](libusb_transfer *) { ++calls; }, nullptr, 1000);
  ASSERT_EQ(libusb_submit_transfer(t), 0);
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  // A zero timeout handles what is ready without waiting. One call is enough, as poll has just
  // shown that the completion is there.
  timeval zero{0, 0};
  EXPECT_EQ(libusb_handle_events_timeout(ctx_, &zero), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(poll(&p, 1, 0), 0) << "handled";
  libusb_free_transfer(t);
}

}  // namespace
