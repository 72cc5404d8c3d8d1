#include "side_channel.h"

#include <cstdio>
#include <functional>
#include <istream>
#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>
#include <type_traits>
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

// The trailing "[VID PID]" of add: what is left out stays 0 (the default ids).
struct UsbIds {
  unsigned vendor = 0;
  unsigned product = 0;
};

std::istream &operator>>(std::istream &in, UsbIds &ids) {
  if (in) {
    in >> ids.vendor >> ids.product;
    in.clear();
  }
  return in;
}

// log_get's values of one entry.
std::string entry_text(const WireEntry &e) {
  std::ostringstream out;
  out << e.kind << ' ' << unsigned(e.setup.bm_request_type) << ' ' << unsigned(e.setup.b_request) << ' '
      << e.setup.w_value << ' ' << e.setup.w_index << ' ' << e.setup.w_length << ' ' << unsigned(e.endpoint)
      << ' ' << e.length << ' ' << e.result << ' ' << e.transferred << ' '
      << (e.data.empty() ? "-" : to_hex(e.data.data(), e.data.size())) << ' ' << e.ordinal << ' '
      << e.data_length;
  return out.str();
}

// What a handler may work on: its first parameter names one of these.
using Targets = std::tuple<SideChannel &, Camera &, WireLog &>;

// A command's handler with its arguments already read: the reply, or nullopt
// when the arguments did not read (the caller answers with the usage).
using Handler = std::function<std::optional<std::string>(const Targets &targets, std::istream &in)>;

// The parameters of a handler, read off its call operator.
template <typename F>
struct handler_traits : handler_traits<decltype(&F::operator())> {};
template <typename C, typename R, typename Target, typename... Args>
struct handler_traits<R (C::*)(Target &, Args...) const> {
  using target = Target;
  using arguments = std::tuple<std::decay_t<Args>...>;
};

// Makes a Handler of `fn(target, arguments...)`: the arguments are read from
// the line in order with operator>> (words beyond them are ignored), and
// what `fn` returns becomes the reply: nothing is "ok", a number "ok N", a
// string the whole reply.
template <typename F>
Handler handler(F fn) {
  using traits = handler_traits<F>;
  return [fn](const Targets &targets, std::istream &in) -> std::optional<std::string> {
    typename traits::arguments args{};
    const bool read = std::apply([&](auto &...arg) { return static_cast<bool>((in >> ... >> arg)); }, args);
    if (!read) return std::nullopt;
    auto &target = std::get<typename traits::target &>(targets);
    auto call = [&] { return std::apply([&](auto &...arg) { return fn(target, arg...); }, args); };
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
      call();
      return ok();
    } else if constexpr (std::is_arithmetic_v<Result>) {
      return ok(std::to_string(call()));
    } else {
      return call();
    }
  };
}

}  // namespace

struct SideChannel::Command {
  std::string_view name;
  std::string_view arguments;  // as the usage reply shows them
  Handler run;
};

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

void SideChannel::take_new_model(bool identity_changed) {
  slot_.camera().set_bus_rate(bus_rate_);
  if (identity_changed && device_ != nullptr) device_->reconnect();
  if (device_ != nullptr && !device_->connected()) device_->plug();
}

const std::vector<SideChannel::Command> &SideChannel::commands() {
  static const std::vector<Command> table = {
      {"ping", "", handler([](SideChannel &) {})},
      {"reset", "", handler([](SideChannel &ch) {
         ch.log_.clear();
         ch.log_.set_bulk(false);
         ch.bus_rate_ = Camera::kDefaultBusRate;
         ch.slot_.reset();
         ch.take_new_model(false);
       })},
      {"add", "MANUF PRODUCT SERIAL SENSOR PIXELS BCD [VID PID]",
       handler([](SideChannel &ch, const std::string &m, const std::string &p, const std::string &s,
                  unsigned sensor, unsigned pixels, unsigned bcd, UsbIds ids) {
         CameraConfig cfg;
         if (!optional_text(m, cfg.manufacturer) || !optional_text(p, cfg.product) ||
             !optional_text(s, cfg.serial))
           return err("bad text");
         cfg.sensor_type = static_cast<uint16_t>(sensor);
         cfg.pixel_count = static_cast<uint16_t>(pixels);
         cfg.bcd_device = static_cast<uint16_t>(bcd);
         cfg.vendor_id = static_cast<uint16_t>(ids.vendor);
         cfg.product_id = static_cast<uint16_t>(ids.product);
         // The second value tells whether the device left the bus and came
         // back (its identity changed), so the guest knows to wait for it.
         bool changed = ch.slot_.replace(cfg);
         ch.take_new_model(changed);
         return ok(changed ? "0 1" : "0 0");
       })},
      {"unplug", "", handler([](SideChannel &ch) {
         if (ch.device_ != nullptr)
           ch.device_->unplug();
         else
           ch.slot_.camera().unplug();
       })},
      {"plug", "", handler([](SideChannel &ch) {
         if (ch.device_ != nullptr)
           ch.device_->plug();
         else
           ch.slot_.camera().plug();
       })},
      {"bus_rate", "BYTES_PER_SECOND", handler([](SideChannel &ch, double rate) {
         ch.bus_rate_ = rate;
         ch.slot_.camera().set_bus_rate(rate);
       })},
      {"set_reg", "REG VALUE",
       handler([](Camera &cam, int reg, uint32_t value) { cam.set_register(reg, value); })},
      {"get_reg", "REG", handler([](Camera &cam, int reg) { return cam.get_register(reg); })},
      {"sensor_record", "STATUS MARKER TYPE PIXELS",
       handler([](Camera &cam, unsigned status, unsigned marker, unsigned type, unsigned pixels) {
         cam.set_sensor_record({static_cast<uint8_t>(status), static_cast<uint16_t>(marker),
                                static_cast<uint16_t>(type), static_cast<uint16_t>(pixels)});
       })},
      {"adc_get", "REG", handler([](Camera &cam, int reg) { return cam.adc_register(reg); })},
      {"adc_set", "REG VALUE", handler([](Camera &cam, int reg, unsigned value) {
         cam.set_adc_register(reg, static_cast<uint16_t>(value));
       })},
      {"i2c_peek", "ADDRESS OFFSET", handler([](Camera &cam, unsigned address, unsigned offset) {
         return cam.i2c_peek(static_cast<uint8_t>(address), static_cast<uint8_t>(offset));
       })},
      {"readout", "MICROSECONDS", handler([](Camera &cam, uint32_t us) { cam.set_readout_us(us); })},
      {"trigger", "HZ", handler([](Camera &cam, double hz) { cam.set_trigger_rate(hz); })},
      {"stream_test", "0|1", handler([](Camera &cam, int on) { cam.set_stream_test(on != 0); })},
      {"produced", "", handler([](Camera &cam) { return cam.frames_produced(); })},
      {"dropped", "", handler([](Camera &cam) { return cam.frames_dropped(); })},
      {"fail_strings", "ERROR", handler([](Camera &cam, int error) { cam.fail_strings(error); })},
      {"force", "TYPE REQUEST RESULT HEX|-",
       handler([](Camera &cam, unsigned type, unsigned request, int result, const std::string &hex) {
         std::string bytes;
         if (hex != "-" && !from_hex(hex, bytes)) return err("bad hex");
         cam.force_reply(static_cast<uint8_t>(type), static_cast<uint8_t>(request),
                         std::vector<uint8_t>(bytes.begin(), bytes.end()), result);
         return ok();
       })},
      {"bulk_fault", "FAULT AFTER COUNT", handler([](Camera &cam, int fault, int after, int count) {
         cam.set_bulk_fault(static_cast<BulkFault>(fault), after, count);
       })},
      {"log_clear", "", handler([](WireLog &log) { log.clear(); })},
      {"log_bulk", "0|1", handler([](WireLog &log, int on) { log.set_bulk(on != 0); })},
      {"log_count", "", handler([](WireLog &log) { return log.size(); })},
      {"log_get", "INDEX", handler([](WireLog &log, size_t i) {
         const std::optional<WireEntry> entry = log.at(i);
         return entry ? ok(entry_text(*entry)) : err("no such entry");
       })},
  };
  return table;
}

std::string SideChannel::execute(const std::string &line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  for (const Command &command : commands()) {
    if (command.name != name) continue;
    const std::optional<std::string> reply = command.run({*this, slot_.camera(), log_}, in);
    if (reply) return *reply;
    return err("usage: " + name + " " + std::string(command.arguments));
  }
  return err("unknown command " + name);
}

}  // namespace vcam::redir
