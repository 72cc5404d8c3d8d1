/*
 * Builds a camera from a configuration, reads its descriptor and strings back from the model, and
 * compares them with the previous camera's to tell whether the guest needs a reconnect.
 */
#include "camera_slot.h"

namespace vcam::redir {

// A difference only in the fields left out here, such as the string indexes, is not a new
// identity.
bool Identity::operator==(const Identity &o) const {
  const DeviceDescriptor &a = descriptor;
  const DeviceDescriptor &b = o.descriptor;
  return a.vendor_id == b.vendor_id && a.product_id == b.product_id && a.bcd_device == b.bcd_device &&
         a.device_class == b.device_class && strings.manufacturer == o.strings.manufacturer &&
         strings.product == o.strings.product && strings.serial == o.strings.serial;
}

CameraSlot::CameraSlot() { replace(CameraConfig{}); }

Identity CameraSlot::identity_of(Camera &camera) {
  Identity id;
  id.descriptor = camera.descriptor();
  const uint64_t session = camera.session();
  auto text = [&](uint8_t index) {
    std::string s;
    // Index 0 means that the device has no such string.
    if (index != 0) camera.read_string(session, index, s);
    return s;
  };
  id.strings = {text(id.descriptor.i_manufacturer), text(id.descriptor.i_product),
                text(id.descriptor.i_serial)};
  return id;
}

void CameraSlot::reset() { replace(config_); }

bool CameraSlot::replace(const CameraConfig &config) {
  config_ = config;
  // The old model dies here, so references from camera() must be fetched anew.
  camera_ = std::make_unique<Camera>(0, config);
  Identity next = identity_of(*camera_);
  bool changed = !(next == identity_);
  identity_ = next;
  return changed;
}

}  // namespace vcam::redir
