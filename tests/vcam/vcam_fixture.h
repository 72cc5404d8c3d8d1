// A libusb context on an emptied virtual bus, with helpers that speak to a
// camera in plain libusb calls.
#pragma once

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstring>
#include <string>
#include <vector>

#include "vcam.h"

// Gives each test a new libusb context on a reset virtual bus and closes whatever handles the test
// left open. A test adds a camera, opens it by serial number and then talks to it in control
// transfers; command writes a text and fetches the answer through reply. Handles from open are
// kept in handles_ until close or TearDown removes them. The static helpers work on the handle
// they are given and touch no fixture state.
class VcamTest : public ::testing::Test {
 protected:
  static constexpr unsigned kTimeout = 1000;

  void SetUp() override {
    vcam_reset();
    ASSERT_EQ(libusb_init(&ctx_), 0);
  }
  void TearDown() override {
    // libusb wants every handle closed before its context is released, so this loop comes before
    // libusb_exit.
    for (auto *h : handles_) libusb_close(h);
    handles_.clear();
    libusb_exit(ctx_);
    vcam_reset();
  }

  int add_camera(const char *serial, uint16_t sensor_type = 0, uint16_t pixel_count = 0) {
    vcam_camera_config cfg{};
    cfg.serial = serial;
    cfg.sensor_type = sensor_type;
    cfg.pixel_count = pixel_count;
    return vcam_add_camera(&cfg);
  }

  // Opens the listed device whose serial number is `serial` and claims
  // interface 0; nullptr when there is none.
  libusb_device_handle *open(const std::string &serial) {
    libusb_device **list = nullptr;
    ssize_t n = libusb_get_device_list(ctx_, &list);
    libusb_device_handle *found = nullptr;
    // A failed listing gives a negative n, which skips the loop and returns nullptr.
    for (ssize_t i = 0; i < n && found == nullptr; ++i) {
      libusb_device_descriptor d{};
      libusb_device_handle *h = nullptr;
      // The serial number string can be read only through an open handle, so each candidate is
      // opened and closed again if it does not match.
      if (libusb_get_device_descriptor(list[i], &d) != 0 || libusb_open(list[i], &h) != 0) continue;
      if (string_of(h, d.iSerialNumber) == serial && libusb_claim_interface(h, 0) == 0)
        found = h;
      else
        libusb_close(h);
    }
    // Dropping the list's references is fine here, as an open handle holds its own reference to
    // the device.
    libusb_free_device_list(list, 1);
    if (found != nullptr) handles_.push_back(found);
    return found;
  }

  void close(libusb_device_handle *h) {
    // Forgotten first, so that TearDown does not close the same handle twice.
    std::erase(handles_, h);
    libusb_close(h);
  }

  static std::string string_of(libusb_device_handle *h, uint8_t index) {
    unsigned char text[256] = {};
    if (index == 0) return "";
    int n = libusb_get_string_descriptor_ascii(h, index, text, sizeof text);
    // Errors come back as text such as "<error -4>", so a failed read shows up in the comparison
    // that uses it.
    return n < 0 ? "<error " + std::to_string(n) + ">" : std::string(reinterpret_cast<char *>(text), n);
  }

  // Sends a command text and returns the reply to the status register read.
  static std::string command(libusb_device_handle *h, const std::string &text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    int r = libusb_control_transfer(h, 0x40, 0x20, 0, 0, bytes.data(), static_cast<uint16_t>(bytes.size()),
                                    kTimeout);
    // A failed or short write returns here without reading the register, and its text cannot equal
    // a real reply.
    if (r != static_cast<int>(bytes.size())) return "<out " + std::to_string(r) + ">";
    return reply(h, 255);
  }

  static std::string reply(libusb_device_handle *h, uint8_t reg) {
    unsigned char text[64] = {};
    // The value holds 8 in its high byte and the register in its low byte: register 255 gives
    // 0x08FF, register 2 gives 0x0802.
    int r =
        libusb_control_transfer(h, 0xC0, 0x20, static_cast<uint16_t>(8 << 8 | reg), 0, text, 64, kTimeout);
    return r < 0 ? "<in " + std::to_string(r) + ">" : std::string(reinterpret_cast<char *>(text), r);
  }

  static std::vector<uint8_t> vendor_in(libusb_device_handle *h, uint8_t request, uint16_t value,
                                        uint16_t length, int *result = nullptr) {
    std::vector<uint8_t> data(length);
    int r = libusb_control_transfer(h, 0xC0, request, value, 0, data.data(), length, kTimeout);
    if (result) *result = r;
    // Cut to what arrived: 10 bytes of 64 asked for leave a size of 10, and an error leaves it
    // empty with the code in *result.
    data.resize(r > 0 ? static_cast<size_t>(r) : 0);
    return data;
  }

  static int vendor_out(libusb_device_handle *h, uint8_t request, uint16_t value,
                        std::vector<uint8_t> data = {}) {
    return libusb_control_transfer(h, 0x40, request, value, 0, data.data(),
                                   static_cast<uint16_t>(data.size()), kTimeout);
  }

  // A new camera on an unpaced bus whose frames carry sequence numbers
  // (vcam_set_stream_test), opened into `h`.
  void open_numbered_stream(const char *serial, uint16_t sensor_type, uint16_t pixel_count, int &cam,
                            libusb_device_handle *&h) {
    cam = add_camera(serial, sensor_type, pixel_count);
    h = open(serial);
    // ASSERT macros need a function returning void, hence the results in reference parameters.
    ASSERT_NE(h, nullptr);
    vcam_set_bus_rate(0);
    vcam_set_stream_test(cam, 1);
  }

  // Starts acquiring, a frame every `period_us` (integration and readout time).
  static void acquire_every(libusb_device_handle *h, int cam, unsigned period_us) {
    vcam_set_readout_us(cam, period_us);
    // Both times are set before "s2:1" starts the camera, so they hold from the first frame.
    ASSERT_EQ(command(h, "s3:" + std::to_string(period_us) + "\r"), "g255:0;");
    ASSERT_EQ(command(h, "s2:1\r"), "g255:0;");
  }

  // The sequence number a frame of the stream test pattern starts with.
  static uint32_t sequence(const uint8_t *frame) {
    // Lowest byte first: 2C 01 00 00 is 44 + 256 = 300. The top byte is made unsigned before its
    // shift, since 128 or more would not fit an int.
    return frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<uint32_t>(frame[3]) << 24;
  }
  static uint32_t sequence(const std::vector<uint8_t> &frame) { return sequence(frame.data()); }

  std::vector<vcam_log_entry> log() {
    // Sized once from the count, so entries logged during the copy are left out.
    std::vector<vcam_log_entry> entries(static_cast<size_t>(vcam_log_count()));
    for (size_t i = 0; i < entries.size(); ++i) vcam_log_get(static_cast<int>(i), &entries[i]);
    return entries;
  }

  libusb_context *ctx_ = nullptr;
  std::vector<libusb_device_handle *> handles_;
};
