/*
 * Turns one line of text into a call on the camera model, the usbredir device or the wire log, and
 * the outcome into one reply line. The first word picks the branch and the rest are read as
 * arguments from the same stream, so their order matters. The bus rate is held here as well as in
 * the model, since a model swap would otherwise lose it. Plugging goes through the device when one
 * is attached, otherwise straight to the model.
 */
#include "side_channel.h"

#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

namespace vcam::redir {
namespace {

// Without values the reply is a bare "ok" with no trailing space; ok("0 1") gives "ok 0 1".
std::string ok(const std::string &values = {}) { return values.empty() ? "ok" : "ok " + values; }
std::string err(const std::string &why) { return "err " + why; }

// "-" is an absent text, "x" followed by hex digits a present one ("x" alone: empty).
bool optional_text(const std::string &word, std::optional<std::string> &out) {
  // Absent and empty stay distinct: "-" resets the optional, while "x" alone yields a present
  // string of length 0.
  if (word == "-") {
    out.reset();
    return true;
  }
  if (word.empty() || word[0] != 'x') return false;
  // Decoding goes into a local first, so bad hex leaves the caller's value untouched.
  std::string text;
  if (!from_hex(word.substr(1), text)) return false;
  out = text;
  return true;
}

}  // namespace

std::string to_hex(const uint8_t *data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    // High nibble first: 0x3A gives 3 and 10, hence "3a".
    s.push_back(digits[data[i] >> 4]);
    s.push_back(digits[data[i] & 0xF]);
  }
  return s;
}

// Expects two digits per byte; an empty input succeeds with an empty result. An odd length is
// refused before out is touched, but a bad digit later leaves the bytes decoded so far in it.
bool from_hex(const std::string &hex, std::string &out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned byte = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &byte) != 1) return false;
    out.push_back(static_cast<char>(byte));
  }
  return true;
}

// Call after the slot's camera was reset or replaced. The rate is set before the reconnect, so the
// guest meets a model that already has it.
void SideChannel::apply_identity_change(bool changed) {
  slot_.camera().set_bus_rate(bus_rate_);
  if (changed && device_ != nullptr) device_->reconnect();
}

std::string SideChannel::execute(const std::string &line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  // Taken before any branch runs; reset and add may swap the model, so they reach it again through
  // the slot rather than through this reference.
  Camera &cam = slot_.camera();
  // Reads the arguments left to right and is false as soon as one is missing or malformed. Words
  // left over on the line are ignored.
  auto need = [&](auto &...args) { return static_cast<bool>((in >> ... >> args)); };

  if (cmd == "ping") return ok();
  if (cmd == "reset") {
    log_.clear();
    log_.set_bulk(false);
    // Must precede apply_identity_change, which copies this value into the model.
    bus_rate_ = Camera::kDefaultBusRate;
    slot_.reset();
    apply_identity_change(false);
    // An earlier unplug is undone too, so the next test starts with the device on the bus.
    if (device_ != nullptr && !device_->connected()) device_->plug();
    return ok();
  }
  if (cmd == "add") {
    std::string m, p, s;
    unsigned sensor = 0, pixels = 0, bcd = 0, vid = 0, pid = 0;
    // VID and PID stay outside this check because they are optional; left out, they remain 0 in
    // the configuration.
    if (!need(m, p, s, sensor, pixels, bcd))
      return err("usage: add MANUF PRODUCT SERIAL SENSOR PIXELS BCD [VID PID]");
    in >> vid >> pid;
    CameraConfig cfg;
    if (!optional_text(m, cfg.manufacturer) || !optional_text(p, cfg.product) ||
        !optional_text(s, cfg.serial))
      return err("bad text");
    // The casts keep the low 16 bits, so 65537 would arrive as 1.
    cfg.sensor_type = static_cast<uint16_t>(sensor);
    cfg.pixel_count = static_cast<uint16_t>(pixels);
    cfg.bcd_device = static_cast<uint16_t>(bcd);
    cfg.vendor_id = static_cast<uint16_t>(vid);
    cfg.product_id = static_cast<uint16_t>(pid);
    // The second value tells whether the device left the bus and came back
    // (its identity changed), so the guest knows to wait for it.
    bool changed = slot_.replace(cfg);
    apply_identity_change(changed);
    // A device that was unplugged comes back with the new model even when the identity is
    // unchanged.
    if (device_ != nullptr && !device_->connected()) device_->plug();
    return ok(changed ? "0 1" : "0 0");
  }
  if (cmd == "unplug") {
    if (device_ != nullptr)
      device_->unplug();
    else
      cam.unplug();
    return ok();
  }
  if (cmd == "plug") {
    if (device_ != nullptr)
      device_->plug();
    else
      cam.plug();
    return ok();
  }
  if (cmd == "bus_rate") {
    double rate = 0;
    if (!need(rate)) return err("usage: bus_rate BYTES_PER_SECOND");
    // Remembered so that a later add gives the new model the same rate; only reset returns it to
    // the default.
    bus_rate_ = rate;
    cam.set_bus_rate(rate);
    return ok();
  }
  if (cmd == "set_reg") {
    int reg = 0;
    uint32_t value = 0;
    if (!need(reg, value)) return err("usage: set_reg REG VALUE");
    cam.set_register(reg, value);
    return ok();
  }
  if (cmd == "get_reg") {
    int reg = 0;
    if (!need(reg)) return err("usage: get_reg REG");
    return ok(std::to_string(cam.get_register(reg)));
  }
  if (cmd == "sensor_record") {
    unsigned status = 0, marker = 0, type = 0, pixels = 0;
    if (!need(status, marker, type, pixels)) return err("usage: sensor_record STATUS MARKER TYPE PIXELS");
    cam.set_sensor_record({static_cast<uint8_t>(status), static_cast<uint16_t>(marker),
                           static_cast<uint16_t>(type), static_cast<uint16_t>(pixels)});
    return ok();
  }
  if (cmd == "adc_get") {
    int reg = 0;
    if (!need(reg)) return err("usage: adc_get REG");
    return ok(std::to_string(cam.adc_register(reg)));
  }
  if (cmd == "adc_set") {
    int reg = 0;
    unsigned value = 0;
    if (!need(reg, value)) return err("usage: adc_set REG VALUE");
    cam.set_adc_register(reg, static_cast<uint16_t>(value));
    return ok();
  }
  if (cmd == "i2c_peek") {
    unsigned address = 0, offset = 0;
    if (!need(address, offset)) return err("usage: i2c_peek ADDRESS OFFSET");
    return ok(std::to_string(cam.i2c_peek(static_cast<uint8_t>(address), static_cast<uint8_t>(offset))));
  }
  if (cmd == "readout") {
    uint32_t us = 0;
    if (!need(us)) return err("usage: readout MICROSECONDS");
    cam.set_readout_us(us);
    return ok();
  }
  if (cmd == "trigger") {
    double hz = 0;
    if (!need(hz)) return err("usage: trigger HZ");
    cam.set_trigger_rate(hz);
    return ok();
  }
  if (cmd == "stream_test") {
    int on = 0;
    if (!need(on)) return err("usage: stream_test 0|1");
    cam.set_stream_test(on != 0);
    return ok();
  }
  if (cmd == "produced") return ok(std::to_string(cam.frames_produced()));
  if (cmd == "dropped") return ok(std::to_string(cam.frames_dropped()));
  if (cmd == "fail_strings") {
    int error = 0;
    if (!need(error)) return err("usage: fail_strings ERROR");
    cam.fail_strings(error);
    return ok();
  }
  if (cmd == "force") {
    unsigned type = 0, request = 0;
    int result = 0;
    std::string hex;
    if (!need(type, request, result, hex)) return err("usage: force TYPE REQUEST RESULT HEX|-");
    std::string bytes;
    // "-" skips decoding and leaves bytes empty, which forces a reply without data.
    if (hex != "-" && !from_hex(hex, bytes)) return err("bad hex");
    cam.force_reply(static_cast<uint8_t>(type), static_cast<uint8_t>(request),
                    std::vector<uint8_t>(bytes.begin(), bytes.end()), result);
    return ok();
  }
  if (cmd == "bulk_fault") {
    int fault = 0, after = 0, count = 0;
    if (!need(fault, after, count)) return err("usage: bulk_fault FAULT AFTER COUNT");
    cam.set_bulk_fault(static_cast<BulkFault>(fault), after, count);
    return ok();
  }
  if (cmd == "log_clear") {
    // Restarts the ordinals but leaves bulk logging as it was, unlike reset, which also turns it
    // off.
    log_.clear();
    return ok();
  }
  if (cmd == "log_bulk") {
    int on = 0;
    if (!need(on)) return err("usage: log_bulk 0|1");
    log_.set_bulk(on != 0);
    return ok();
  }
  if (cmd == "log_count") return ok(std::to_string(log_.size()));
  if (cmd == "log_get") {
    size_t i = 0;
    if (!need(i)) return err("usage: log_get INDEX");
    const std::optional<WireEntry> entry = log_.at(i);
    if (!entry) return err("no such entry");
    const WireEntry &e = *entry;
    std::ostringstream out;
    // The guest parses these thirteen fields by position. Byte-sized fields are widened to
    // unsigned, or the stream would print them as characters. Empty data become "-" to keep the
    // field count fixed.
    out << e.kind << ' ' << unsigned(e.setup.bm_request_type) << ' ' << unsigned(e.setup.b_request) << ' '
        << e.setup.w_value << ' ' << e.setup.w_index << ' ' << e.setup.w_length << ' ' << unsigned(e.endpoint)
        << ' ' << e.length << ' ' << e.result << ' ' << e.transferred << ' '
        << (e.data.empty() ? "-" : to_hex(e.data.data(), e.data.size())) << ' ' << e.ordinal << ' '
        << e.data_length;
    return ok(out.str());
  }
  return err("unknown command " + cmd);
}

}  // namespace vcam::redir
