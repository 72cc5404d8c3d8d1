// The one camera that the server puts on the guest's bus, and its identity.
//
// The guest's libusb learns of devices only when its context is created (the
// guest has no udev daemon), so a test that resets the bench and plugs in a
// camera with the same identity again must not make the device leave the
// bus: the model is replaced behind the same USB connection instead. A camera
// with another identity, or an explicit unplug, is a real disconnect.
#pragma once

#include <memory>
#include <string>

#include "camera.h"

namespace vcam::redir {

struct Identity {
  DeviceDescriptor descriptor;
  DeviceStrings strings;
  bool operator==(const Identity &other) const;
};

class CameraSlot {
 public:
  CameraSlot();

  Camera &camera() { return *camera_; }

  // A fresh model of the current identity, with nothing injected.
  void reset();
  // Replaces the model; returns true when the identity changed (the device
  // has to be reconnected for the guest to see the new one).
  bool replace(const CameraConfig &config);

 private:
  static Identity identity_of(Camera &camera);
  CameraConfig config_;
  std::unique_ptr<Camera> camera_;
  Identity identity_;
};

}  // namespace vcam::redir
