/*
 * Builds the USB descriptors as byte vectors and answers standard control requests.
 * answer_standard_request() chooses by request code and passes descriptor reads to
 * get_descriptor(), which builds the complete descriptor and has copy_out() cut it to the host's
 * buffer. Requests and descriptors that the device does not support end in kPipe, a stall.
 */
#include "usb_descriptors.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vcam {
namespace {

constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kClearFeature = 0x01;
constexpr uint8_t kSetFeature = 0x03;
constexpr uint8_t kGetDescriptor = 0x06;

constexpr uint8_t kDescDevice = 1;
constexpr uint8_t kDescConfiguration = 2;
constexpr uint8_t kDescString = 3;
constexpr uint8_t kDescDeviceQualifier = 6;

constexpr uint16_t kLanguageEnUs = 0x0409;
constexpr uint8_t kRecipientEndpoint = 0x02;
constexpr uint16_t kFeatureEndpointHalt = 0;

// USB sends multi-byte fields low byte first, whatever the byte order of the machine running this.
void put16(std::vector<uint8_t> &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> string_descriptor(const std::string &text) {
  // ASCII texts widen to UTF-16LE; a descriptor holds at most 126 characters.
  size_t chars = std::min<size_t>(text.size(), 126);
  // The length byte counts itself and the type: four characters give 10, and 126 give 254. One
  // more character would make 256, which no longer fits the byte.
  std::vector<uint8_t> out{static_cast<uint8_t>(2 + 2 * chars), kDescString};
  // The cast to uint8_t stops a char above 0x7F from being sign-extended into the high byte.
  for (size_t i = 0; i < chars; ++i) put16(out, static_cast<uint8_t>(text[i]));
  return out;
}

int copy_out(const std::vector<uint8_t> &bytes, std::span<uint8_t> data) {
  // A short buffer is no error. Hosts commonly read the first bytes of a descriptor to learn its
  // full length and then ask again.
  size_t n = std::min(bytes.size(), data.size());
  std::memcpy(data.data(), bytes.data(), n);
  return static_cast<int>(n);
}

int get_descriptor(Device &device, const Setup &setup, std::span<uint8_t> data) {
  // A w_value of 0x0302 asks for string descriptor (3) number 2.
  const uint8_t type = static_cast<uint8_t>(setup.w_value >> 8);
  const uint8_t index = static_cast<uint8_t>(setup.w_value & 0xFF);
  switch (type) {
    case kDescDevice: return copy_out(device_descriptor_bytes(device.descriptor()), data);
    case kDescConfiguration:
      if (index != 0) return usb_error::kPipe;
      return copy_out(configuration_descriptor_bytes(), data);
    case kDescString: {
      // String 0 is not a text but the list of language codes, here a single one, hence the length
      // of 4.
      if (index == 0) {
        std::vector<uint8_t> languages{4, kDescString};
        put16(languages, kLanguageEnUs);
        return copy_out(languages, data);
      }
      std::string text;
      int r = device.read_string(device.session(), index, text);
      // Whatever the reason for the failure, the host sees a stall.
      if (r < 0) return usb_error::kPipe;
      return copy_out(string_descriptor(text), data);
    }
    case kDescDeviceQualifier: {
      // A high-speed device tells what it would be at the other speed.
      const DeviceDescriptor d = device.descriptor();
      // The length of 10 is these two bytes, two for the USB version and the six that follow.
      std::vector<uint8_t> out{10, kDescDeviceQualifier};
      put16(out, d.bcd_usb);
      out.insert(out.end(), {d.device_class, 0, 0, d.max_packet_size0, d.num_configurations, 0});
      return copy_out(out, data);
    }
    default:
      // BOS, debug and the rest: this device has none.
      return usb_error::kPipe;
  }
}

}  // namespace

std::vector<uint8_t> device_descriptor_bytes(const DeviceDescriptor &d) {
  // The 18 bytes are fixed by the USB standard, and the fields must keep this order.
  std::vector<uint8_t> out{18, kDescDevice};
  put16(out, d.bcd_usb);
  out.insert(out.end(), {d.device_class, 0, 0, d.max_packet_size0});
  put16(out, d.vendor_id);
  put16(out, d.product_id);
  put16(out, d.bcd_device);
  out.insert(out.end(), {d.i_manufacturer, d.i_product, d.i_serial, d.num_configurations});
  return out;
}

std::vector<uint8_t> configuration_descriptor_bytes() {
  // The host reads the configuration, interface and endpoint descriptors as one block, so the
  // total is 25. It has to grow with any descriptor added below.
  constexpr uint16_t kTotal = 9 + 9 + 7;
  std::vector<uint8_t> out{9, kDescConfiguration};
  put16(out, kTotal);
  // The current is given in units of 2 mA, so 250 means 500 mA.
  out.insert(out.end(), {1 /*interfaces*/, 1 /*value*/, 0, 0x80 /*bus powered*/, 250 /*500 mA*/});
  // Interface 0, alternate 0, one endpoint, vendor class.
  out.insert(out.end(), {9, 4, 0, 0, 1, 0xFF, 0, 0, 0});
  // Bulk IN endpoint 0x86, 512-byte packets.
  out.insert(out.end(), {7, 5, kBulkInEndpoint, 0x02});
  put16(out, kBulkPacketSize);
  out.push_back(0);
  return out;
}

int answer_standard_request(Device &device, const Setup &setup, std::span<uint8_t> data) {
  switch (setup.b_request) {
    // The direction is checked too: the same request code sent as OUT is stalled.
    case kGetDescriptor: return setup.is_in() ? get_descriptor(device, setup, data) : usb_error::kPipe;
    case kGetStatus:
      // The size check comes before the two status bytes are written into the caller's buffer.
      if (!setup.is_in() || data.size() < 2) return usb_error::kPipe;
      data[0] = 0;  // not self powered, no remote wake-up, endpoint not halted
      data[1] = 0;
      return 2;
    case kClearFeature:
      // ENDPOINT_HALT on an endpoint: the host clears a stall.
      if ((setup.bm_request_type & request_type::kRecipientMask) == kRecipientEndpoint &&
          setup.w_value == kFeatureEndpointHalt)
        return device.clear_halt(device.session(), static_cast<uint8_t>(setup.w_index));
      // Clearing any other feature is acknowledged with zero bytes and changes nothing.
      return 0;
    // Acknowledged without effect, whichever feature is named.
    case kSetFeature: return 0;
    default: return usb_error::kPipe;
  }
}

}  // namespace vcam
