// Hot-plug callbacks of one context. Devices that arrive or leave the
// simulated bus (vcam_plug, vcam_unplug, vcam_add_*, an injected unplug,
// VCAM_UNPLUG_AFTER) are announced to every context with a registration;
// the callbacks run inside that context's event handling, as in libusb.
// LIBUSB_HOTPLUG_ENUMERATE announces the devices present at registration
// on the registering thread.
#pragma once

#include <libusb.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "events.h"

namespace vcam {

class Hotplug {
 public:
  int add(libusb_context *ctx, int events, int flags, int vendor_id, int product_id, int device_class,
          libusb_hotplug_callback_fn callback, void *user_data, libusb_hotplug_callback_handle *handle);
  void remove(libusb_hotplug_callback_handle handle);
  void *user_data(libusb_hotplug_callback_handle handle);
  bool wanted();
  // Runs the callbacks for events, inside event handling.
  void deliver(libusb_context *ctx, const std::vector<HotplugEvent> &events);
  // Drops the references to announced devices (libusb_exit).
  void release_devices();

 private:
  struct Registration {
    libusb_hotplug_callback_handle handle;
    int events;
    int vendor_id, product_id, device_class;  // LIBUSB_HOTPLUG_MATCH_ANY or a value
    libusb_hotplug_callback_fn callback;
    void *user_data;
  };
  // Announces one event to the matching registrations (or only to `only`).
  void announce(libusb_context *ctx, const HotplugEvent &event, libusb_hotplug_callback_handle only);

  std::mutex mutex_;
  std::vector<Registration> registrations_;
  libusb_hotplug_callback_handle next_handle_ = 1;
  // Devices announced as arrived, so that their departure comes with the
  // same libusb_device; each holds one reference.
  std::map<std::pair<int, uint64_t>, libusb_device *> announced_;
};

// Contexts that exist, to be told of devices arriving and leaving.
void register_context(libusb_context *ctx);
void unregister_context(libusb_context *ctx);

}  // namespace vcam
