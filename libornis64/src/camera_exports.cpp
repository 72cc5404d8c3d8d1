// The export layer of the camera API: every ornis64_ function of the public
// header, in its order, as one thin call into a handle or the listing. No
// exception crosses it: a failed allocation is LIBUSB_ERROR_NO_MEM.
#include <libusb.h>

#include <new>
#include <string_view>

#include "kt_camera_handle.h"
#include "kt_device_listing.h"
#include "kt_library.h"
#include "ornis64.h"

using kt::library;

namespace {

// Runs the call and hands back its code, turning whatever it throws into a libusb error code. The
// exported functions have C linkage, so their callers have no way to catch a C++ exception.
template <typename Call>
int32_t guarded(Call call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc &) {
    return LIBUSB_ERROR_NO_MEM;
  } catch (...) {
    // Anything that is not an allocation failure ends here. Without this handler it would reach
    // the noexcept boundary and terminate the host process.
    return LIBUSB_ERROR_OTHER;
  }
}

// On a handle: a null one is refused.
template <typename Call>
int32_t on(ornis64_camera *camera, Call call) noexcept {
  // Tested before the pointer is dereferenced for the call. The other arguments are not looked at
  // here; they reach the handle's method as the caller gave them.
  if (camera == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  return guarded([&] { return call(*camera); });
}

// The last gate before a handle is made, shared by opening by serial and by index. A camera marked
// open is reported as in use even if its access code is also set; otherwise a non-zero access code
// is returned as it stands, and Open runs only when both are clear.
int32_t open_listed(const kt::ListedCamera &listed, ornis64_camera **camera) {
  if (listed.record.is_open) return KT_ERR_DEVICE_IN_USE;
  if (listed.record.access != 0) return listed.record.access;
  return ornis64_camera::Open(listed, camera);
}

}  // namespace

extern "C" {

int32_t ornis64_list(ornis64_device *devices, int32_t capacity) {
  // A null array is accepted with capacity 0, which lets a caller ask for the number of cameras
  // before allocating.
  if (capacity < 0 || (devices == nullptr && capacity > 0)) return LIBUSB_ERROR_INVALID_PARAM;
  return guarded([&] {
    const auto cameras = kt::list_cameras(library().Context(), library().Opened());
    // The cast is sound because negative capacities were refused above.
    for (size_t i = 0; i < cameras.size() && i < static_cast<size_t>(capacity); ++i)
      devices[i] = cameras[i].record;
    // The total found, not the number copied: with three cameras and capacity 2, two records are
    // written and 3 is returned, so a result above the capacity tells the caller that the list was
    // cut short.
    return static_cast<int32_t>(cameras.size());
  });
}

int32_t ornis64_open(const char *serial, ornis64_camera **camera) {
  // The out-pointer is checked before it is cleared, and cleared before anything can fail, so an
  // error found while listing or choosing leaves a null handle and not an old one.
  if (camera == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  *camera = nullptr;
  return guarded([&] {
    const auto cameras = kt::list_cameras(library().Context(), library().Opened());
    if (cameras.empty()) return KT_ERR_NO_DEVICES_ATTACHED;
    int32_t refused = 0;  // a camera that may not be opened, in case none matches
    for (const kt::ListedCamera &listed : cameras) {
      // A camera with an access code is passed over before its serial is compared, so asking for
      // it by serial ends in the refusal code after the loop, not in open_listed.
      if (listed.record.access != 0) {
        // Only the first refusal is kept; later ones do not replace it.
        if (refused == 0) refused = listed.record.access;
        continue;
      }
      // Without a serial the first camera not yet open is taken. With one, an open camera still
      // matches, so that open_listed answers KT_ERR_DEVICE_IN_USE and not that the serial is
      // unknown.
      if (serial == nullptr ? listed.record.is_open == 0 : std::string_view(serial) == listed.record.serial)
        return open_listed(listed, camera);
    }
    // A refusal outranks the not-found codes, since the camera wanted may be the one that was
    // passed over. If one camera has another serial and a second has access code -3, the result is
    // -3.
    if (refused != 0) return refused;
    // With no serial and no refusal, the loop can only have run out because each listed camera was
    // already open.
    return serial == nullptr ? KT_ERR_DEVICE_IN_USE : KT_ERR_SERIAL_NUM_NOT_FOUND;
  });
}

int32_t ornis64_open_index(int32_t index, ornis64_camera **camera) {
  if (camera == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  *camera = nullptr;
  return guarded([&] {
    const auto cameras = kt::list_cameras(library().Context(), library().Opened());
    if (cameras.empty()) return KT_ERR_NO_DEVICES_ATTACHED;
    // The index counts positions in the listing made just above, not in one the caller fetched
    // earlier, so it can mean another camera if devices came or went in between.
    if (index < 0 || static_cast<size_t>(index) >= cameras.size()) return KT_ERR_DEVICE_INDEX_OUT_OF_RANGE;
    return open_listed(cameras[static_cast<size_t>(index)], camera);
  });
}

// Deleting a null pointer does nothing, so a null handle may be closed. The handle must not be
// used again afterwards.
void ornis64_close(ornis64_camera *camera) { delete camera; }

int32_t ornis64_get_info(ornis64_camera *camera, ornis64_info *info) {
  return on(camera, [&](ornis64_camera &c) { return c.GetInfo(info); });
}
int32_t ornis64_set_exposure(ornis64_camera *camera, uint32_t exposure_us) {
  return on(camera, [&](ornis64_camera &c) { return c.SetExposure(exposure_us); });
}
int32_t ornis64_get_exposure(ornis64_camera *camera, uint32_t *exposure_us) {
  return on(camera, [&](ornis64_camera &c) { return c.GetExposure(exposure_us); });
}
int32_t ornis64_set_mode(ornis64_camera *camera, uint8_t mode) {
  return on(camera, [&](ornis64_camera &c) { return c.SetMode(mode); });
}
int32_t ornis64_get_mode(ornis64_camera *camera, uint8_t *mode) {
  return on(camera, [&](ornis64_camera &c) { return c.GetMode(mode); });
}
int32_t ornis64_set_gain(ornis64_camera *camera, uint16_t gain) {
  return on(camera, [&](ornis64_camera &c) { return c.SetGain(gain); });
}
int32_t ornis64_get_gain(ornis64_camera *camera, uint16_t *gain) {
  return on(camera, [&](ornis64_camera &c) { return c.GetGain(gain); });
}
int32_t ornis64_set_offset(ornis64_camera *camera, uint16_t offset) {
  return on(camera, [&](ornis64_camera &c) { return c.SetOffset(offset); });
}
int32_t ornis64_get_offset(ornis64_camera *camera, uint16_t *offset) {
  return on(camera, [&](ornis64_camera &c) { return c.GetOffset(offset); });
}
int32_t ornis64_set_adc_config(ornis64_camera *camera, uint16_t config) {
  return on(camera, [&](ornis64_camera &c) { return c.SetAdcConfig(config); });
}
int32_t ornis64_get_adc_config(ornis64_camera *camera, uint16_t *config) {
  return on(camera, [&](ornis64_camera &c) { return c.GetAdcConfig(config); });
}
int32_t ornis64_save_settings(ornis64_camera *camera) {
  return on(camera, [&](ornis64_camera &c) { return c.SaveSettings(); });
}
int32_t ornis64_reset_settings(ornis64_camera *camera) {
  return on(camera, [&](ornis64_camera &c) { return c.ResetSettings(); });
}
int32_t ornis64_i2c_read(ornis64_camera *camera, uint8_t address, uint8_t *buffer, uint16_t *count,
                         uint8_t *status) {
  return on(camera, [&](ornis64_camera &c) { return c.I2cRead(address, buffer, count, status); });
}
int32_t ornis64_i2c_write(ornis64_camera *camera, uint8_t address, const uint8_t *data, uint16_t count,
                          uint8_t *status) {
  return on(camera, [&](ornis64_camera &c) { return c.I2cWrite(address, data, count, status); });
}
int32_t ornis64_start(ornis64_camera *camera) {
  return on(camera, [&](ornis64_camera &c) { return c.Start(); });
}
int32_t ornis64_stop(ornis64_camera *camera) {
  return on(camera, [&](ornis64_camera &c) { return c.Stop(); });
}
int32_t ornis64_read_frame(ornis64_camera *camera, uint16_t *pixels, size_t capacity, ornis64_frame *record,
                           int32_t timeout_ms) {
  return on(camera, [&](ornis64_camera &c) { return c.ReadFrame(pixels, capacity, record, timeout_ms); });
}
int32_t ornis64_snap(ornis64_camera *camera, uint16_t *pixels, size_t capacity, ornis64_frame *record,
                     int32_t timeout_ms) {
  return on(camera, [&](ornis64_camera &c) { return c.Snap(pixels, capacity, record, timeout_ms); });
}
int32_t ornis64_get_stream_stats(ornis64_camera *camera, ornis64_stream_stats *stats) {
  return on(camera, [&](ornis64_camera &c) { return c.GetStreamStats(stats); });
}

int32_t ornis64_hotplug_register(ornis64_hotplug_callback callback, void *user, int32_t *id) {
  // The id is required as well as the callback, because it is what ornis64_hotplug_deregister
  // takes to end the registration.
  if (callback == nullptr || id == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  return guarded([&] { return library().Hotplug().Register(callback, user, id); });
}
void ornis64_hotplug_deregister(int32_t id) { library().Hotplug().Deregister(id); }

}  // extern "C"
