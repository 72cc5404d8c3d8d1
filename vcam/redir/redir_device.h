// The camera as a USB device on a usbredir connection, in the usb-host role:
// the peer (qemu's usb-redir device) is the guest's host controller.
//
// After the peer's hello the device is announced (interface and endpoint
// information, then a high-speed connect). Standard requests are answered
// here, vendor requests by the camera model. Bulk IN requests queue up in
// order and are answered when the model has data; a request left unanswered
// is the device saying "nothing yet" until the guest cancels it.
#pragma once

#include <usbredirparser.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "camera_slot.h"
#include "unique_fd.h"
#include "wire_log.h"

namespace vcam::redir {

class RedirDevice {
 public:
  RedirDevice(UniqueFd fd, CameraSlot &slot, WireLog &log);
  ~RedirDevice();
  RedirDevice(const RedirDevice &) = delete;
  RedirDevice &operator=(const RedirDevice &) = delete;

  int fd() const { return fd_.get(); }
  // Socket events; false when the connection has ended.
  bool read_ready();
  bool write_ready();
  bool wants_write();

  // Answers queued bulk requests whose data are ready; returns when it wants
  // to be called again (nothing: only on a new event).
  std::optional<TimePoint> service(TimePoint now);

  // Takes the device off the guest's bus, and puts it back (a power cycle).
  void unplug();
  void plug();
  // The model was replaced by one with another identity.
  void reconnect();
  bool connected() const { return connected_; }

 private:
  struct PendingBulk {
    uint64_t id;
    uint8_t endpoint;
    std::vector<uint8_t> buffer;
    size_t moved = 0;
    bool started = false;
    bool hanging = false;   // an injected timeout: never answered, only cancelled
    bool finished = false;  // the answer waits only for the bus pacing
    uint8_t status = usb_redir_success;
    int result = 0;
    TimePoint ready_at{};
  };

  struct ParserDeleter {
    void operator()(usbredirparser *p) const { usbredirparser_destroy(p); }
  };

  static RedirDevice &self(void *priv) { return *static_cast<RedirDevice *>(priv); }
  static int on_read(void *priv, uint8_t *data, int count);
  static int on_write(void *priv, uint8_t *data, int count);
  static void on_log(void *priv, int level, const char *msg);
  static void on_hello(void *priv, usb_redir_hello_header *hello);
  static void on_reset(void *priv);
  static void on_set_configuration(void *priv, uint64_t id, usb_redir_set_configuration_header *h);
  static void on_get_configuration(void *priv, uint64_t id);
  static void on_set_alt_setting(void *priv, uint64_t id, usb_redir_set_alt_setting_header *h);
  static void on_get_alt_setting(void *priv, uint64_t id, usb_redir_get_alt_setting_header *h);
  static void on_cancel(void *priv, uint64_t id);
  static void on_control(void *priv, uint64_t id, usb_redir_control_packet_header *h, uint8_t *data,
                         int data_len);
  static void on_bulk(void *priv, uint64_t id, usb_redir_bulk_packet_header *h, uint8_t *data, int data_len);
  static void on_disconnect_ack(void *priv);

  void announce();
  void drop_pending();
  bool start_bulk(PendingBulk &p, TimePoint now);
  void answer_bulk(PendingBulk &p, uint8_t status);

  UniqueFd fd_;
  CameraSlot &slot_;
  WireLog &log_;
  std::unique_ptr<usbredirparser, ParserDeleter> parser_;
  bool hello_seen_ = false;
  bool connected_ = false;
  bool awaiting_disconnect_ack_ = false;
  bool connect_after_ack_ = false;
  bool failed_ = false;
  std::deque<PendingBulk> bulk_;
  std::vector<usb_redir_control_packet_header> hanging_control_;
  std::vector<uint64_t> hanging_control_ids_;
};

}  // namespace vcam::redir
