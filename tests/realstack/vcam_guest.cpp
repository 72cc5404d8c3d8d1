// The virtual camera's test API (vcam.h) inside the guest: each call becomes
// a command on the side channel to the camera model that the usbredir server
// puts on the guest's bus. These calls address the bench camera (device id
// 0); the camera API suite reaches its second camera with command_at.
// What a real bus cannot show (failing opens and claims, foreign devices) is
// refused loudly so that a test relying on it fails rather than passing.
#include <cstdio>
#include <sstream>
#include <string>

#include "control_timeouts.h"
#include "side_channel_client.h"
#include "vcam.h"

using realstack::command;

namespace {

// Writes two lowercase digits per byte, high nibble first and with no separators, so the bytes
// 0x0A 0x1F become "0a1f". A length of 0 gives an empty string, which would vanish as a field on a
// command line; callers therefore add a prefix or send "-" instead.
std::string hex(const void *data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  const auto *b = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[b[i] >> 4]);
    s.push_back(digits[b[i] & 0xF]);
  }
  return s;
}

// Keeps null, empty and spaced text apart within one space-free field: null gives "-", "" gives
// "x", and "A b" gives "x412062".
std::string text_arg(const char *text) {
  if (text == nullptr) return "-";
  return "x" + hex(text, std::string(text).size());
}

// std::stol throws when the reply does not start with a number, so a reply of plain words surfaces
// as an exception and not as a zero.
long number(const std::string &reply) { return std::stol(reply); }

void unsupported(const char *what) {
  std::fprintf(stderr, "vcam (guest): %s is not available on a real bus\n", what);
}

}  // namespace

extern "C" {

// The recorded timeouts live on the guest's side, where the command does not reach them, so they
// are cleared separately.
void vcam_reset(void) {
  command("reset");
  realstack::clear_control_timeouts();
}

// A null cfg sends a value-initialised configuration. The result is the number the model replies
// with.
int vcam_add_camera(const vcam_camera_config *cfg) {
  vcam_camera_config c{};
  if (cfg != nullptr) c = *cfg;
  std::ostringstream line;
  // The fields are told apart by position alone, so their order is part of the protocol; text_arg
  // keeps a product name with spaces from shifting the numbers after it.
  line << "add " << text_arg(c.manufacturer) << ' ' << text_arg(c.product) << ' ' << text_arg(c.serial) << ' '
       << c.sensor_type << ' ' << c.pixel_count << ' ' << c.bcd_device;
  return static_cast<int>(number(command(line.str())));
}

int vcam_add_foreign(uint16_t, uint16_t) {
  unsupported("vcam_add_foreign");
  return -1;
}

void vcam_unplug(int) { command("unplug"); }
void vcam_plug(int) { command("plug"); }

// std::to_string writes a double with six decimals, so 1000.5 goes out as "1000.500000" and a rate
// below half a millionth as zero.
void vcam_set_bus_rate(double bytes_per_second) { command("bus_rate " + std::to_string(bytes_per_second)); }

void vcam_set_register(int, int reg, uint32_t value) {
  command("set_reg " + std::to_string(reg) + " " + std::to_string(value));
}

uint32_t vcam_get_register(int, int reg) {
  return static_cast<uint32_t>(number(command("get_reg " + std::to_string(reg))));
}

void vcam_set_sensor_record(int, uint8_t status, uint16_t marker, uint16_t sensor_type,
                            uint16_t pixel_count) {
  std::ostringstream line;
  // A uint8_t streams as a character, so without the cast a status of 49 would be sent as "1".
  line << "sensor_record " << unsigned(status) << ' ' << marker << ' ' << sensor_type << ' ' << pixel_count;
  command(line.str());
}

uint16_t vcam_get_adc_register(int, int reg) {
  return static_cast<uint16_t>(number(command("adc_get " + std::to_string(reg))));
}

void vcam_set_adc_register(int, int reg, uint16_t value) {
  command("adc_set " + std::to_string(reg) + " " + std::to_string(value));
}

// std::to_string promotes both bytes to int, so they go out in decimal without the cast that the
// stream-built commands need.
int vcam_i2c_peek(int, uint8_t address, uint8_t offset) {
  return static_cast<int>(
      number(command("i2c_peek " + std::to_string(address) + " " + std::to_string(offset))));
}

void vcam_set_readout_us(int, uint32_t readout_us) { command("readout " + std::to_string(readout_us)); }
void vcam_set_trigger_rate(int, double hz) { command("trigger " + std::to_string(hz)); }
void vcam_set_stream_test(int, int enabled) { command(std::string("stream_test ") + (enabled ? "1" : "0")); }

// Parsed with std::stoull, not number(), because the counters are unsigned 64-bit and may exceed a
// long.
uint64_t vcam_frames_produced(int) { return std::stoull(command("produced")); }
uint64_t vcam_frames_dropped(int) { return std::stoull(command("dropped")); }

void vcam_fail_open(int, int) { unsupported("vcam_fail_open"); }
void vcam_fail_claim(int, int) { unsupported("vcam_fail_claim"); }
void vcam_fail_release(int, int) { unsupported("vcam_fail_release"); }
void vcam_fail_strings(int, int libusb_error) { command("fail_strings " + std::to_string(libusb_error)); }

// A positive result is also the number of bytes read from data, so data must hold that many. With
// null data, or a result of zero or less, the payload is "-": request 0xC0, 0x20 with result -9
// sends "force 192 32 -9 -".
void vcam_force_reply(int, uint8_t bm_request_type, uint8_t b_request, const void *data, int result) {
  std::string bytes = (data != nullptr && result > 0) ? hex(data, static_cast<size_t>(result)) : "-";
  std::ostringstream line;
  line << "force " << unsigned(bm_request_type) << ' ' << unsigned(b_request) << ' ' << result << ' '
       << bytes;
  command(line.str());
}

// The length leaves out the terminating null: "AB" sends "force 192 32 2 4142". Null and empty
// text both send result 0 with no payload.
void vcam_force_text_reply(int id, const char *text) {
  std::string t = text ? text : "";
  vcam_force_reply(id, 0xC0, 0x20, t.data(), static_cast<int>(t.size()));
}

void vcam_bulk_fault(int, int fault, int after, int count) {
  command("bulk_fault " + std::to_string(fault) + " " + std::to_string(after) + " " + std::to_string(count));
}

// The two must be cleared together: vcam_log_get looks up a timeout by the ordinal in the model's
// reply, and leftovers from before the clear would be matched to new transfers.
void vcam_log_clear(void) {
  command("log_clear");
  realstack::clear_control_timeouts();
}

void vcam_log_bulk(int enabled) { command(std::string("log_bulk ") + (enabled ? "1" : "0")); }

int vcam_log_count(void) { return static_cast<int>(number(command("log_count"))); }

// Fills *out and returns 0, or returns -1 and leaves *out untouched when the index is negative,
// the command fails or the reply does not parse.
int vcam_log_get(int i, vcam_log_entry *out) {
  std::string reply;
  if (i < 0 || !realstack::try_command("log_get " + std::to_string(i), reply)) return -1;
  std::istringstream in(reply);
  // These three are bytes in the entry, but extracting into a uint8_t takes a single character:
  // "192" would be read as '1'. They pass through unsigned and are narrowed afterwards.
  unsigned type = 0, request = 0, endpoint = 0;
  std::string data;
  size_t ordinal = 0;
  vcam_log_entry e{};
  in >> e.kind >> type >> request >> e.w_value >> e.w_index >> e.w_length >> endpoint >> e.length >>
      e.result >> e.transferred >> data >> ordinal >> e.data_length;
  // One check covers the whole chain, since a failed extraction makes the later ones fail too.
  if (!in) return -1;
  e.bm_request_type = static_cast<uint8_t>(type);
  e.b_request = static_cast<uint8_t>(request);
  e.endpoint = static_cast<uint8_t>(endpoint);
  if (data != "-") {
    // Two digits make a byte, so "0a1b" keeps 2. Copying stops at 64 bytes, and e.data_length
    // stays as the reply gave it.
    const int kept = static_cast<int>(data.size() / 2);
    for (int k = 0; k < kept && k < 64; ++k)
      e.data[k] = static_cast<uint8_t>(std::stoul(data.substr(2 * static_cast<size_t>(k), 2), nullptr, 16));
  }
  if (e.kind == VCAM_LOG_CONTROL) {
    // Timeouts are not on the wire; the guest recorded them in call order.
    e.timeout = realstack::control_timeout(ordinal);
  }
  *out = e;
  return 0;
}

}  // extern "C"
