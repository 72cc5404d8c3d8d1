// The library-wide state: libusb context, device table, settings for the
// next open, and the one open camera. One instance exists, created when the
// library is loaded and destroyed when it is unloaded; only the export layer
// reaches it.
#pragma once

#include <cstdint>
#include <memory>

#include "kt_device_table.h"
#include "kt_hotplug.h"
#include "kt_open_camera.h"
#include "ornis64.h"
#include "kt_open_devices.h"
#include "kt_transport.h"

struct libusb_context;

namespace kt {

class Library {
 public:
  static constexpr int32_t kDefaultPipeSize = 4194304;
  static constexpr int32_t kDefaultPacketLength = 4096;
  static constexpr int32_t kMinPacketLength = 256;

  Library() noexcept;
  ~Library();
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  // Settings for the next open. Initialize raises both to their minimum;
  // SetPacketLength refuses a length of 0 or below (no transfer buffer of
  // that size exists) and any change while a device is open.
  void Initialize(int32_t pipe_size, int32_t packet_length);
  int32_t SetPacketLength(int32_t packet_length);

  // Closes any open device and rebuilds the table from the USB device list.
  // Returns the number of entries.
  int32_t Enumerate();
  int32_t DeviceCount() const { return table_.Count(); }
  const char *DeviceText(int32_t index, DeviceText which) const { return table_.Text(index, which); }
  // bcdDevice of a table entry as recorded at enumeration; 0 for a bad index.
  uint16_t Mcu1Version(int32_t index) const;

  // A device is open exactly when CurrentIndex() >= 0.
  int32_t CurrentIndex() const { return camera_ ? camera_->Index() : -1; }
  // Both close any open device first (also when the same one is asked).
  int32_t OpenByIndex(int32_t index);
  // Null or "" matches an empty serial number; the match is exact.
  int32_t OpenBySerial(const char *serial);
  int32_t Close();

  // The open camera's pipe: 0 throughout when none is open.
  int32_t PipeGet(void *buffer, int32_t length);
  int32_t PipeWait(int32_t timeout_ms);
  uint32_t PipeRate() const { return camera_ ? camera_->Rate() : 0; }
  // The open camera's stream counters; KT_ERR_USB_INVALID_HANDLE when none is open.
  int32_t PipeStats(ornis64_stream_stats *stats) const;

  // The open camera's transport, or one that answers "no device".
  Transport GetTransport() const { return camera_ ? camera_->GetTransport() : Transport(); }

  // Shared with the camera API: the context (null when libusb could not be
  // initialised) and the cameras open in this process.
  libusb_context *Context() const { return context_; }
  OpenDevices &Opened() { return opened_; }
  HotplugWatcher &Hotplug() { return hotplug_; }

 private:
  libusb_context *context_ = nullptr;  // null when libusb could not be initialised
  KT_DEVICE_LIST table_;
  int32_t pipe_size_ = kDefaultPipeSize;
  int32_t packet_length_ = kDefaultPacketLength;
  std::unique_ptr<OpenCamera> camera_;
  OpenDevices opened_;
  uint32_t claimed_key_ = 0;  // of camera_, in opened_
  // Last, so that it is stopped first: its thread lists through the above.
  HotplugWatcher hotplug_;
};

// The instance of the loaded library.
Library &library();

}  // namespace kt
