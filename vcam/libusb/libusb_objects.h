// The objects behind libusb's opaque handles. libusb's header declares these
// structs without defining them; the virtual camera defines them here.
#pragma once

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../model/camera.h"
#include "../model/device.h"
#include "events.h"
#include "hotplug.h"

// A context: its event machinery (completed transfers waiting for their
// callbacks, the events lock, the poll descriptor) and its hot-plug
// registrations. The default context (NULL) is one of these too.
struct libusb_context {
  libusb_context();
  ~libusb_context();
  libusb_context(const libusb_context &) = delete;
  libusb_context &operator=(const libusb_context &) = delete;
  vcam::Events events;
  vcam::Hotplug hotplug;
  // Open handles with bulk transfers queued on a camera at some time, which
  // event handling collects from; guarded by events.mutex.
  std::vector<libusb_device_handle *> bulk_handles;
};

// A listed device: reference counted as libusb documents (the list holds one
// reference, libusb_ref_device / libusb_unref_device add and drop others).
struct libusb_device {
  std::shared_ptr<vcam::Device> device;
  uint64_t session = 0;           // the plug-in it was listed in
  libusb_context *ctx = nullptr;  // never NULL: the default context resolved
  std::atomic<int> refs{1};
};

// An open device. Bulk transfers submitted on it are queued on the camera,
// which carries them out in submission order in its own time, as a host
// controller works through the transfers queued on an endpoint; event
// handling collects the ones that have ended. Guarded by ctx->events.mutex.
struct libusb_device_handle {
  libusb_device *dev = nullptr;  // holds one reference
  std::shared_ptr<vcam::Device> device;
  std::shared_ptr<vcam::Camera> camera;  // device, when it is a camera
  uint64_t session = 0;
  libusb_context *ctx = nullptr;
  bool released = false;            // interface 0 released since it was last claimed
  int in_flight = 0;                // submitted transfers whose callback has not run
  bool collected = false;           // listed in ctx->bulk_handles
  libusb_transfer *held = nullptr;  // a completion held back behind the next one
  bool hold_next = true;
};
