// The C test API of vcam.h.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "state.h"
#include "vcam.h"

using vcam::state;

namespace {

// The pointer must be tested: for an unknown id or a foreign device the setters below do nothing
// and the getters return 0 or -1. Holding it keeps the camera alive for the call even if the bus
// is reset meanwhile.
std::shared_ptr<vcam::Camera> camera(int id) { return state().bus.camera(id); }
// Unlike camera(), this finds foreign devices too, so handle counts, injected errors and forced
// replies work on them as well.
std::shared_ptr<vcam::Device> device(int id) { return state().bus.device(id); }

}  // namespace

extern "C" {

// Ids start at 0 again after the bus reset, so the reorder setting, which is kept by id, has to go
// too or a new device would inherit it. The counts of contexts, device references and transfers in
// flight are not set back here, as a host may still hold what they count.
void vcam_reset(void) {
  state().bus.reset();
  state().log.clear();
  state().log.set_bulk(false);
  state().clear_misuse();
  state().clear_reordered();
  state().hotplug_capability = true;
}

void vcam_set_hotplug_capability(int enabled) { state().hotplug_capability = enabled != 0; }

int vcam_transfers_in_flight(void) { return state().transfers_in_flight.load(); }
int vcam_misuse_count(void) { return state().misuse_count(); }

// Returns the full length without the terminator, whatever was copied, so a result of capacity or
// more means the text was cut. With a 10-character text and capacity 4, three characters and a NUL
// are written and 10 is returned; a null buffer just asks for the length.
int vcam_last_misuse(char *text, int capacity) {
  std::string last = state().last_misuse();
  if (text != nullptr && capacity > 0) {
    size_t n = std::min(last.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(text, last.data(), n);
    text[n] = 0;
  }
  return static_cast<int>(last.size());
}

void vcam_reorder_completions(int id, int enabled) { state().set_reordered(id, enabled != 0); }

void vcam_set_device_buffer(int id, size_t bytes) {
  if (auto c = camera(id)) c->set_device_buffer(bytes);
}

// A null string leaves its optional unset, which selects the camera's default, while an empty one
// is passed on as given. Vendor and product id cannot be chosen here: they stay 0 and
// camera_descriptor fills them in.
int vcam_add_camera(const vcam_camera_config *cfg) {
  vcam::CameraConfig config;
  if (cfg != nullptr) {
    if (cfg->manufacturer) config.manufacturer = cfg->manufacturer;
    if (cfg->product) config.product = cfg->product;
    if (cfg->serial) config.serial = cfg->serial;
    config.sensor_type = cfg->sensor_type;
    config.pixel_count = cfg->pixel_count;
    config.bcd_device = cfg->bcd_device;
  }
  return state().bus.add_camera(config);
}

int vcam_add_foreign(uint16_t vendor_id, uint16_t product_id) {
  return state().bus.add_foreign(vendor_id, product_id);
}

void vcam_unplug(int id) { state().bus.unplug(id); }
void vcam_plug(int id) { state().bus.plug(id); }
void vcam_set_bus_rate(double bytes_per_second) { state().bus.set_bus_rate(bytes_per_second); }

void vcam_set_register(int id, int reg, uint32_t value) {
  if (auto c = camera(id)) c->set_register(reg, value);
}

uint32_t vcam_get_register(int id, int reg) {
  auto c = camera(id);
  return c ? c->get_register(reg) : 0;
}

// The braces fill SensorRecord in declaration order. Just the reported record changes, not the
// sensor type and pixel count the camera works with, so a test can make the two disagree.
void vcam_set_sensor_record(int id, uint8_t status, uint16_t marker, uint16_t sensor_type,
                            uint16_t pixel_count) {
  if (auto c = camera(id)) c->set_sensor_record({status, marker, sensor_type, pixel_count});
}

uint16_t vcam_get_adc_register(int id, int reg) {
  auto c = camera(id);
  return c ? c->adc_register(reg) : 0;
}

void vcam_set_adc_register(int id, int reg, uint16_t value) {
  if (auto c = camera(id)) c->set_adc_register(reg, value);
}

int vcam_i2c_peek(int id, uint8_t address, uint8_t offset) {
  auto c = camera(id);
  return c ? c->i2c_peek(address, offset) : -1;
}

void vcam_set_readout_us(int id, uint32_t readout_us) {
  if (auto c = camera(id)) c->set_readout_us(readout_us);
}

void vcam_set_trigger_rate(int id, double hz) {
  if (auto c = camera(id)) c->set_trigger_rate(hz);
}

void vcam_set_stream_test(int id, int enabled) {
  if (auto c = camera(id)) c->set_stream_test(enabled != 0);
}

void vcam_set_lamp(int id, int lamp) {
  // The cast does not check its value, so a number outside the range is dropped first; VCAM_LAMP_*
  // and vcam::Lamp must keep the same numbering.
  if (lamp < VCAM_LAMP_FLUORESCENT || lamp > VCAM_LAMP_DARK) return;
  if (auto c = camera(id)) c->set_lamp(static_cast<vcam::Lamp>(lamp));
}

void vcam_set_dispersion(int id, const double c[4]) {
  vcam::Dispersion dispersion;
  // A null array keeps the default-constructed coefficients, so passing null restores the default
  // dispersion.
  if (c) dispersion.coefficients = std::array<double, 4>{c[0], c[1], c[2], c[3]};
  if (auto cam = camera(id)) cam->set_dispersion(dispersion);
}

double vcam_wavelength_nm(int id, double pixel) {
  auto c = camera(id);
  return c ? c->wavelength_nm(pixel) : 0.0;
}

uint64_t vcam_frames_produced(int id) {
  auto c = camera(id);
  return c ? c->frames_produced() : 0;
}

uint64_t vcam_frames_dropped(int id) {
  auto c = camera(id);
  return c ? c->frames_dropped() : 0;
}

int vcam_frames_buffered(int id) {
  auto c = camera(id);
  return c ? static_cast<int>(c->frames_buffered()) : 0;
}

void vcam_set_temperature(int id, double celsius) {
  if (auto c = camera(id)) c->set_temperature(celsius);
}

// Returns the size of the whole image even when less was copied, so a call with a null buffer
// tells how much room to supply. 0 means an unknown camera or an empty image.
int vcam_firmware_image(int id, uint8_t *buffer, int capacity) {
  auto c = camera(id);
  if (!c) return 0;
  std::vector<uint8_t> image = c->programmed_firmware();
  if (buffer != nullptr && capacity > 0 && !image.empty())
    std::memcpy(buffer, image.data(), std::min(image.size(), static_cast<size_t>(capacity)));
  return static_cast<int>(image.size());
}

int vcam_open_handles(int id) {
  auto d = device(id);
  return d ? d->open_handles() : 0;
}

int vcam_interface_claimed(int id) {
  auto d = device(id);
  return d && d->interface_claimed() ? 1 : 0;
}

int vcam_libusb_contexts(void) { return state().contexts.load(); }
int vcam_device_references(void) { return state().device_refs.load(); }

void vcam_fail_open(int id, int libusb_error) {
  if (auto d = device(id)) d->fail_open(libusb_error);
}
void vcam_fail_claim(int id, int libusb_error) {
  if (auto d = device(id)) d->fail_claim(libusb_error);
}
void vcam_fail_release(int id, int libusb_error) {
  if (auto d = device(id)) d->fail_release(libusb_error);
}
void vcam_fail_strings(int id, int libusb_error) {
  if (auto d = device(id)) d->fail_strings(libusb_error);
}

// A positive result also sets how many bytes are read from data, which must hold that many; zero
// or a negative error code carries none. Null data with result 4 gives a reply of four zero bytes.
void vcam_force_reply(int id, uint8_t bm_request_type, uint8_t b_request, const void *data, int result) {
  auto d = device(id);
  if (!d) return;
  std::vector<uint8_t> bytes(result > 0 ? static_cast<size_t>(result) : 0);
  if (data != nullptr && !bytes.empty()) std::memcpy(bytes.data(), data, bytes.size());
  d->force_reply(bm_request_type, b_request, std::move(bytes), result);
}

void vcam_force_text_reply(int id, const char *text) {
  if (text == nullptr) text = "";
  vcam_force_reply(id, vcam::request_type::kVendorIn, vcam::vendor_request::kMcu2Text, text,
                   static_cast<int>(std::strlen(text)));
}

void vcam_bulk_fault(int id, int fault, int after, int count) {
  if (fault < VCAM_BULK_OK || fault > VCAM_BULK_IO) return;
  if (auto c = camera(id)) c->set_bulk_fault(static_cast<vcam::BulkFault>(fault), after, count);
}

void vcam_log_clear(void) { state().log.clear(); }
void vcam_log_bulk(int enabled) { state().log.set_bulk(enabled != 0); }
int vcam_log_count(void) { return static_cast<int>(state().log.size()); }

// On failure, -1, out is left as it was; a null out, a negative index and an index without an
// entry all end this way.
int vcam_log_get(int i, vcam_log_entry *out) {
  if (out == nullptr || i < 0) return -1;
  const std::optional<vcam::WireEntry> e = state().log.at(static_cast<size_t>(i));
  if (!e) return -1;
  *out = {};
  out->kind = e->kind;
  out->device = e->device;
  out->bm_request_type = e->setup.bm_request_type;
  out->b_request = e->setup.b_request;
  out->w_value = e->setup.w_value;
  out->w_index = e->setup.w_index;
  out->w_length = e->setup.w_length;
  out->endpoint = e->endpoint;
  out->length = e->length;
  out->timeout = e->timeout;
  out->result = e->result;
  out->transferred = e->transferred;
  out->data_length = e->data_length;
  // Bytes beyond the copied ones stay zero from the reset of *out above. The entry's data must fit
  // out->data.
  std::copy(e->data.begin(), e->data.end(), out->data);
  return 0;
}

}  // extern "C"
